#pragma once

// Shows the security advice with this index (0 to 4) over the active window and waits until the user closes
// it; closing it is no cancel. Returns whether the user ticked the box for no more advice.
bool showSecurityAdviceWindow(int index);
