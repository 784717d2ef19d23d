/*
 * ox952.h - the card access library zorek_ox952 (libzorek_ox952.so): the
 * maker's cards behind an OX952 PCI bridge. Result codes: card_access.h.
 */
#ifndef ZOREK_OUTSIDE_OX952_H
#define ZOREK_OUTSIDE_OX952_H

#include "zorek_outside/card_access.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Enumerates the cards: *count := their number; indexes 0..count-1 follow. */
ZK_OUTSIDE_API int OX952_CardsInSystem(uint32_t* count);
/* PCI device id, bus and slot of the card at index. */
ZK_OUTSIDE_API int OX952_Card_DID(uint32_t index, uint32_t* device_id);
ZK_OUTSIDE_API int OX952_Card_BUS(uint32_t index, uint32_t* bus);
ZK_OUTSIDE_API int OX952_Card_SLOT(uint32_t index, uint32_t* slot);
/* Holds the card for this process; mode is always ZK_CARD_OPEN_EXCLUSIVE. */
ZK_OUTSIDE_API int OX952_Open(uint32_t index, uint32_t mode);
/* Not supported: returns ZK_CARD_NOT_SUPPORTED. */
ZK_OUTSIDE_API int OX952_OpenMulti(uint32_t index, uint32_t mode);
/* Address and length (1024) of the card's BAR11 register window; held cards only. */
ZK_OUTSIDE_API int OX952_BAR11_BaseAdr(uint32_t index, void** address, uint32_t* length);
/* Address and length (32) of the card's BAR05 window, the OX16C950 UART; held cards only. */
ZK_OUTSIDE_API int OX952_BAR05_BaseAdr(uint32_t index, void** address, uint32_t* length);
/* Releases a held card. */
ZK_OUTSIDE_API int OX952_Close(uint32_t index);
/* Not supported: interrupts are polled in the register window. */
ZK_OUTSIDE_API int OX952_IRQ_Wait(uint32_t index);
ZK_OUTSIDE_API int OX952_IRQ_SetTimeout(uint32_t index, uint32_t milliseconds);
/* Version of this library as major * 100 + minor. */
ZK_OUTSIDE_API int OX952_InterfaceVersion(void);
/* Register access to window ZK_CARD_WINDOW_REGISTERS or ZK_CARD_WINDOW_UART of a
   held card (optional export). */
ZK_OUTSIDE_API int OX952_RegisterAccess(uint32_t index, uint32_t window, ZkRegisterAccess* access);

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_OUTSIDE_OX952_H */
