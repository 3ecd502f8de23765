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

/* address: host name or IP literal, null for 127.0.0.1; port: -1 for 19820. usectimeout bounds
 * the connect, the handshake and every later request that waits for an answer. */
int tiravane_connect(void* tiravane, const char* address, int port, int usectimeout);
/* 0 is the highest priority, 255 the lowest. */
int tiravane_setpriority(void* tiravane, int priority);
const char* tiravane_geterror(void* tiravane);

/* The daemon's lights, known once connected. */
int tiravane_getnrlights(void* tiravane);
const char* tiravane_getlightname(void* tiravane, int lightnr);

/* Options: a one-line description per option; set or read one by "name value" text for one
 * light, or for all lights with lightnr -1 (getoption needs a real light). */
int tiravane_getnroptions(void* tiravane);
const char* tiravane_getoptiondescript(void* tiravane, int option);
int tiravane_setoption(void* tiravane, int lightnr, const char* option);
int tiravane_getoption(void* tiravane, int lightnr, const char* option, const char** output);

/* Samples: the grid is width x height cells; addpixelxy adds one sample to every light whose
 * region covers cell (x, y), addpixel to every light. rgb points to three ints, 0 to 255. */
void tiravane_setscanrange(void* tiravane, int width, int height);
void tiravane_addpixel(void* tiravane, int* rgb);
void tiravane_addpixelxy(void* tiravane, int x, int y, int* rgb);

/* Sends the mean of each light's samples since the last send. sync 1 waits until the daemon has
 * taken the frame. outputused, when not null, is set to 1 when the daemon shows this client's
 * colours, else 0. */
int tiravane_sendrgb(void* tiravane, int sync, int* outputused);
int tiravane_ping(void* tiravane, int* outputused);

#ifdef __cplusplus
}
#endif

#endif
