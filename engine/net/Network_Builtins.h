// The network_* built-ins, registered in the "Networking.." group: sockets and servers by id, connects, the sends,
// name resolution and network_set_config. Main thread.
#pragma once

// Clears the socket table (freeing what a game before left in it) and registers the rows.
void Network_RegisterBuiltins();
