// The in-memory record of one label file's layout and the store of its label bodies.
#pragma once

/// Restores every layout field that has a default; touches nothing else.
void ResetLayout();
