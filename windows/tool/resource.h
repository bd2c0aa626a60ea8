#pragma once
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#include "cal_ids.h"
