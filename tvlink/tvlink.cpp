// Connections window and status refresh.
