#pragma once

#include <QIcon>
#include <QString>

namespace zelk {

// One of the program's icons (src/resources/icons/<name>.png), with its
// drawing at twice the pixels for scaled screens (<name>@2x.png), so that at
// 150 % or 200 % it is drawn sharp rather than enlarged.
QIcon ProgramIcon(const QString& name);

} // namespace zelk
