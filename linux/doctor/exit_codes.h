// Exit codes of the support commands (the command line's own table).
#pragma once

namespace tessaron::doctor {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,  // a check failed, or the archive could not be written
  kExitUsage = 2,
};

}  // namespace tessaron::doctor
