// CVelmira_restart: the tool's two-line yes/no prompt (dialog 141, caption
// "服务程序设置"). The caller sets both lines, then DoModal returns IDOK for
// "是" and IDCANCEL for "否".
#pragma once

#include <string>

#include "tessaron/ui/dialog.h"

namespace tessaron::tool {

class CVelmira_restart : public ui::Dialog {
 public:
  CVelmira_restart(std::wstring line1, std::wstring line2);

 protected:
  BOOL OnInitDialog() override;

 private:
  std::wstring line1_;
  std::wstring line2_;
};

}  // namespace tessaron::tool
