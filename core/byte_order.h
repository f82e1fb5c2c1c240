// htonl/ntohl for the wire's 32-bit big-endian fields, on both platforms.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif
