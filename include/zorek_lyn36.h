/*
 * zorek_lyn36.h - C interface of the ZOREK LYN36 data-acquisition driver.
 *
 * Every function returns 0 on success. A failing function returns its call
 * number times 1000 plus an error code; Zk_Get_ErrorMessage turns such a
 * number back into the function's name and the error's text.
 *
 * Texts handed out are zero-terminated and written into caller buffers of at
 * least ZK_TEXT_SIZE bytes: every text output writes at most 99 bytes plus a
 * zero.
 */
#ifndef ZOREK_LYN36_H
#define ZOREK_LYN36_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZK_API __attribute__((visibility("default")))
#else
#define ZK_API
#endif

/* Samples, port, analog-output and counter values, callback ids, frame counts. */
typedef uint32_t zk_u32;

/* Size of every text buffer the caller passes: at most 99 bytes plus a zero. */
#define ZK_TEXT_SIZE 100

/*
 * Receives blocks of a buffered acquisition on the device's data-request
 * thread. id: the device handle; user: the caller's pointer; samples: frames
 * whole frames in channel-list order, valid only during the call. After a
 * buffer overflow the calls carry 0 frames. The callback must not stop the
 * acquisition or the data request of its own device, nor close it.
 */
typedef void (*AcquisitionCallback)(zk_u32 id, void* user, zk_u32* samples, zk_u32 frames);

/*
 * Decodes a code returned by a failing function.
 * function: the name of the function whose call number is code / 1000, or "N/A".
 * message:  the text of error code % 1000 (the last recorded error's text when
 *           its code matches), or "N/A".
 * Both texts are Windows-1250; either buffer may be null. Always returns 0.
 */
ZK_API int Zk_Get_ErrorMessage(unsigned int code, char* function, char* message);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_LYN36_H */
