/*
 * libtiravane: the light-client library. A client creates a handle, connects it to the light
 * daemon tiravaned, feeds it screen samples and asks it to send; the library averages the samples
 * per light, applies the options (gamma, saturation, ...) and sends one message per frame.
 *
 * Every function but tiravane_init takes the handle first. Functions returning int return nonzero
 * on success; after a failure tiravane_geterror tells why. Handles are independent of each other;
 * one handle must be used from one thread at a time.
 */
#ifndef TIRAVANE_H
#define TIRAVANE_H

#ifdef __cplusplus
extern "C" {
#endif

/* A new, unconnected handle (null only when memory runs out). */
void* tiravane_init(void);
void tiravane_destroy(void* tiravane);

/* address: host name or IP literal, null for 127.0.0.1, or the absolute path of a daemon's local
 * socket; port: -1 for 19820. A loopback address is reached on the daemon's local socket of that
 * port when there is one that answers (docs/protocol.md), else over TCP. usectimeout (0 or
 * less: 5 s) bounds the connect and the handshake together, and then each later request that
 * waits for the daemon (room to write, an answer); name resolution is the system resolver's and
 * is not bounded. Connecting a connected handle first drops the old connection; options set for
 * all lights (-1) carry over to the new lights, per-light options do not. When the connection
 * fails later (the daemon gone, a time-out, a broken reply) the handle is disconnected, and every
 * call that needs the daemon fails until it is connected again. */
int tiravane_connect(void* tiravane, const char* address, int port, int usectimeout);
/* 0 is the highest priority, 255 the lowest; the daemon's default is 128. */
int tiravane_setpriority(void* tiravane, int priority);
const char* tiravane_geterror(void* tiravane);

/* The daemon's lights, known once connected (0 before). getlightname gives null for an index
 * out of range. */
int tiravane_getnrlights(void* tiravane);
const char* tiravane_getlightname(void* tiravane, int lightnr);

/* Options: a one-line description per option (name, type, range, default, meaning; null for an
 * index out of range), also on a handle that is not connected. setoption takes "name value"
 * (one blank) for one light, or for all lights with lightnr -1; the whole value must parse and
 * be in range, and a text holding a control character is refused. getoption takes the option
 * name alone and a real light; *output stays valid until the next call on the handle. */
int tiravane_getnroptions(void* tiravane);
const char* tiravane_getoptiondescript(void* tiravane, int option);
int tiravane_setoption(void* tiravane, int lightnr, const char* option);
int tiravane_getoption(void* tiravane, int lightnr, const char* option, const char** output);

/* Samples: the grid is width x height cells; addpixelxy adds one sample to every light whose
 * region covers cell (x, y), addpixel to every light. rgb points to three ints, 0 to 255 (others
 * are clamped); cells outside the grid are ignored. A light covers the cells whose centres lie
 * in its region, and at least the one cell holding its region's middle. The mapping is made
 * here and again on each connect; a grid of more than 2^24 cells is refused (samples are then
 * ignored and geterror says so). */
void tiravane_setscanrange(void* tiravane, int width, int height);
void tiravane_addpixel(void* tiravane, int* rgb);
void tiravane_addpixelxy(void* tiravane, int x, int y, int* rgb);

/* Sends the mean of each light's samples since the last send (black for a light without
 * samples), after threshold and use, saturation and value, smoothing and gamma. sync 1 waits
 * until the daemon has taken the frame. outputused, when not null, is set to 1 when the daemon
 * shows this client's colours, else 0: the send then asks the daemon (ping) in the same round
 * trip, which costs a wait for its answer. Returns 0 when the daemon has gone (noticed before
 * writing), does not take the frame within the time-out, or refuses it; never raises SIGPIPE.
 * ping asks the daemon whether it shows this client's colours, without sending any. */
int tiravane_sendrgb(void* tiravane, int sync, int* outputused);
int tiravane_ping(void* tiravane, int* outputused);

#ifdef __cplusplus
}
#endif

#endif
