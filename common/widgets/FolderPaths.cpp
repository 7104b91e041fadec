// Built into lw_base (common/widgets/CMakeLists.txt).
#include "common/widgets/FolderPaths.h"
