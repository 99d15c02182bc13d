// BP_API marks what the libraries export: the public classes and functions of these headers.
// The libraries are built with every other symbol hidden, so that a shared library offers its
// users only this API and keeps its own insides to itself.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#define BP_API __attribute__((visibility("default")))
#else
#define BP_API
#endif
