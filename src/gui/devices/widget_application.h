#pragma once
/* The widget application object a parameters dialog needs, in a module of its
 * own: applications that never show a dialog do not load Qt Widgets. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes sure the calling thread has a QApplication: the caller's own, or one
 * created for the dialog when a display is configured. 0 on success with
 * *token to hand to zk_widgets_leave; otherwise non-zero and an English reason
 * in reason (at most size - 1 bytes and a zero). */
int zk_widgets_enter(void** token, char* reason, size_t size);
typedef int (*ZkWidgetsEnter)(void** token, char* reason, size_t size);

/* Destroys the application object zk_widgets_enter created, if any. */
void zk_widgets_leave(void* token);
typedef void (*ZkWidgetsLeave)(void* token);

#ifdef __cplusplus
}
#endif
