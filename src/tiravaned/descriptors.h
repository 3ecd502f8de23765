// The file descriptor limit against the clients setting: every client takes a descriptor, and
// the daemon needs some of its own (outputs, lookups, the web view, the spare places for
// newcomers, a connection it refuses).
#ifndef TIRAVANED_DESCRIPTORS_H
#define TIRAVANED_DESCRIPTORS_H

#include <cstddef>
#include <string>

// Descriptors kept free beside the clients: two for each output (its socket or device and a
// lookup), extra (the most the web view may hold and the spare places) and a fixed margin for the
// rest.
size_t ReservedDescriptors(size_t outputs, size_t extra);

// The most clients that fit under limit with inuse descriptors open and reserved kept free:
// clients itself when they fit, else what is left (at least 1).
int ClientsThatFit(int clients, long long limit, size_t inuse, size_t reserved);

// Makes the descriptor limit hold clients: raises the soft limit towards the hard one where
// needed, and when even that is too little lowers clients and returns the warning to log
// ("" when nothing had to give).
std::string FitClientsToDescriptorLimit(int& clients, size_t outputs, size_t extra);

#endif
