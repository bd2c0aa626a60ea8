#include "doctor_commands.h"

#include "exit_codes.h"

namespace tessaron::doctor {

int doctorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)args;
  (void)out;
  err << "tessaron doctor: not available yet\n";
  return kExitFailed;
}

int bundleCommand(const std::vector<std::string>& args, const BundleSources& sources, std::ostream& out,
                  std::ostream& err) {
  (void)args;
  (void)sources;
  (void)out;
  err << "tessaron bundle: not available yet\n";
  return kExitFailed;
}

}  // namespace tessaron::doctor
