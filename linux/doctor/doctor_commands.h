// The two support commands of the command line: `doctor`, which checks (and
// on request mends) what the program needs from this machine, and `bundle`,
// which gathers what support asks for into one archive. Neither needs a
// display; both return the process exit code.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaron::doctor {

// Texts the bundle takes from the rest of the command line, so this library
// need not link the frame itself.
struct BundleSources {
  std::function<std::string()> doctorText, infoText, lightsCsv;
  // Optional: the running window's screens with their scale factors, which
  // only a process with a display can tell (screensReport() there).
  std::function<std::string()> screensText;
};

// "doctor [--fix] [--json]"; returns the process exit code.
int doctorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "bundle [FILE]"; returns the process exit code.
int bundleCommand(const std::vector<std::string>& args, const BundleSources& sources, std::ostream& out,
                  std::ostream& err);

}  // namespace tessaron::doctor
