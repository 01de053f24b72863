// Placeholder until the label layout lands.
#include "layout/label_layout.h"

void ResetLayout() {}
