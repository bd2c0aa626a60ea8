// The two commands on a given machine and clock, so that the tests can run
// them against a fake tree; doctor_commands.h runs them on the real one.
#pragma once

#include <QDateTime>

#include <ostream>
#include <string>
#include <vector>

#include "doctor_commands.h"
#include "machine.h"

namespace tessaron::doctor {

inline constexpr int kDoctorJsonVersion = 1;

int doctorCommandOn(const Machine& machine, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err);

// The members of a bundle, in the order they are written.
std::vector<std::string> bundleMembers();
int bundleCommandOn(const Machine& machine, const std::vector<std::string>& args, const BundleSources& sources,
                    const QDateTime& now, std::ostream& out, std::ostream& err);

}  // namespace tessaron::doctor
