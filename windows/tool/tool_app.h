// The application object of Tessaron for Windows: one instance per desktop,
// the main dialog run modally; the real registry, HID and OS services.
#pragma once

#include "tessaron/ui/dialog.h"

namespace tessaron::tool {

class CVelmiraToolMenuApp : public ui::App {
 public:
  int InitInstance() override;
};

}  // namespace tessaron::tool
