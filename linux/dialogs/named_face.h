// The faces the forms name (Comic Sans MS for the program's name and the
// version button) are missing on most Linux desktops, and what a desktop
// substitutes for a missing face is often a script or decorative one that no
// longer reads as a title or a button. Where the named face is missing, the
// desktop's own general face stands in instead.
#pragma once

#include <QFont>

// `font` as the form sets it; its family is replaced by the desktop's general
// one when the named face is not installed (size and weight stay).
QFont namedFace(QFont font);
