// CVelmira_ver, the version dialog (dialog 143): the program's version and
// what the linked frame told about itself in the last version query.
#pragma once

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

class CVelmira_ver : public ui::Dialog {
 public:
  explicit CVelmira_ver(win::ToolContext& context);

 protected:
  void OnOK() override;
  void OnCancel() override;

 private:
  win::ToolContext& context_;
};

}  // namespace tessaron::tool
