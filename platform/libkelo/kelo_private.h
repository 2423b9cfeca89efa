// Entry points of libkelo for tests: attaching the library to a socket that is
// already connected to a host, without kelo_main and without a plug-in
// process. The in-process test host uses these.
#ifndef KELO_PRIVATE_H
#define KELO_PRIVATE_H

#include <string>

// Greets the host over fd (taking ownership of it) and makes every kelo_*
// call talk to it. False with error when the host does not answer properly.
bool kelo_private_attach(int fd, std::string &error);
// Releases open drawables, says goodbye and closes the connection. Safe to
// call when the connection is already lost.
void kelo_private_detach();
// Empty while connected; otherwise why the connection ended. After a lost
// connection in attached mode every call returns its neutral answer (NULL,
// FALSE, 0, -1) instead of ending the process.
std::string kelo_private_connection_error();

#endif
