/*
 * card_access.h - what the two card access libraries (zorek_ox9162 and
 * zorek_ox952) have in common: result codes, windows and the register-access
 * seam.
 *
 * Every function of an access library returns an int; 0 is success. Indexes,
 * counts, device ids, bus and slot numbers are uint32_t. A card is addressed
 * by its index in the last enumeration (*_CardsInSystem); an index keeps
 * naming the same card until the next enumeration.
 */
#ifndef ZOREK_OUTSIDE_CARD_ACCESS_H
#define ZOREK_OUTSIDE_CARD_ACCESS_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZK_OUTSIDE_API __attribute__((visibility("default")))
#else
#define ZK_OUTSIDE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the access libraries. */
#define ZK_CARD_OK 0
#define ZK_CARD_NO_SUCH_CARD 1     /* index outside the last enumeration, or the card is gone */
#define ZK_CARD_INVALID_ARGUMENT 2 /* null output, open mode other than 1, unknown window */
#define ZK_CARD_BUSY 3             /* the card is open in this or another process */
#define ZK_CARD_NOT_OPEN 4         /* this process does not hold the card */
#define ZK_CARD_NO_HARDWARE 5      /* the list of cards could not be built */
#define ZK_CARD_NOT_SUPPORTED 6    /* OpenMulti and the interrupt functions */
#define ZK_CARD_SYSTEM_ERROR 7     /* lock directory, lock file or address reservation failed */

/* The only open mode: the card is held by this process alone. */
#define ZK_CARD_OPEN_EXCLUSIVE 1

/* Windows of a card, as numbered by *_RegisterAccess. */
#define ZK_CARD_WINDOW_REGISTERS 0 /* BAR4 (OX9162, 2048 bytes) or BAR11 (OX952, 1024 bytes) */
#define ZK_CARD_WINDOW_UART 1      /* BAR05 of an OX952 card: the OX16C950 UART, 32 bytes */

/*
 * Register access to one window of a held card. Registers are bytes, one in
 * the low byte of each 32-bit cell; offset is the cell's byte offset.
 * read8 loads the register's byte; write32 stores a 32-bit cell.
 * Valid while this process holds the card.
 */
typedef struct ZkRegisterAccess {
    void* context;
    uint8_t (*read8)(void* context, uint32_t offset);
    void (*write32)(void* context, uint32_t offset, uint32_t value);
} ZkRegisterAccess;

#ifdef __cplusplus
}
#endif

#endif /* ZOREK_OUTSIDE_CARD_ACCESS_H */
