#pragma once
// What the X connection's failures turn into: a protocol error (a request the server
// refused) is one failed operation, reported through the logger, and the program goes
// on; the loss of the connection (the server ended, the network went) is reported
// through the logger too and ends the process with status 1, since no window can be
// drawn or closed any more.

namespace trellis {

// Puts both handlers in place. GLFW sets Xlib's protocol error handler while it makes
// a window and its context and puts the default back after, so this is called again
// after GLFW starts and after every window it makes. Loop thread.
void install_x_error_handlers();

}  // namespace trellis
