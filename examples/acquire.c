/*
 * acquire.c - a small application of the ZOREK LYN36 driver.
 *
 * Lists the configured aliases, opens the one given on the command line (the
 * first by default), prints its type and state, reads the driver versions,
 * samples N analog inputs (range 0) for about a second by polling the buffer,
 * prints the counts and per-channel minimum and maximum, stops and closes.
 *
 *   acquire [alias] [channels] [frequency]
 */
#define _POSIX_C_SOURCE 200809L

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zorek_lyn36.h>

/*
 * Error texts and function names come in Windows-1250, in Czech unless the
 * program selects English first with Zk_Set_Parameters(0, 350, 1, NULL, 1, 0).
 * This program keeps the default and converts each text to the terminal's
 * encoding (from the locale); a character the terminal lacks becomes a
 * look-alike or '?'.
 */
static void print_cp1250(FILE* out, const char* text) {
    char converted[4 * ZK_TEXT_SIZE];
    char target[64];
    char* in = (char*)text;
    char* to = converted;
    size_t in_left = strlen(text), out_left = sizeof converted - 1;
    iconv_t cd;
    snprintf(target, sizeof target, "%s//TRANSLIT", nl_langinfo(CODESET));
    cd = iconv_open(target, "WINDOWS-1250");
    if (cd == (iconv_t)-1) {
        fputs(text, out);
        return;
    }
    iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    *to = '\0';
    fputs(converted, out);
}

/* Prints the decoded error of a failing call; returns non-zero on failure. */
static int failed(int code, const char* call) {
    char function[ZK_TEXT_SIZE];
    char message[ZK_TEXT_SIZE];
    if (code == 0) return 0;
    Zk_Get_ErrorMessage((unsigned int)code, function, message);
    fprintf(stderr, "%s failed: %d (", call, code);
    print_cp1250(stderr, function);
    fputs(": ", stderr);
    print_cp1250(stderr, message);
    fputs(")\n", stderr);
    return 1;
}

#define CHECK(call)                          \
    do {                                     \
        if (failed((call), #call)) goto out; \
    } while (0)

enum { max_channels = 16 };

int main(int argc, char** argv) {
    unsigned int aliases = 0, handle = 0;
    char name[ZK_TEXT_SIZE] = "", text[ZK_TEXT_SIZE];
    int library_version = 0, driver_version = 0, opened = 0, status = 1;
    unsigned int channels = argc > 2 ? (unsigned int)atoi(argv[2]) : 2;
    double frequency = argc > 3 ? atof(argv[3]) : 1000.0, period = 0.0, number = 0.0;
    zk_u32 samples[4096];
    zk_u32 low[max_channels], high[max_channels];
    long long total = 0;
    unsigned int select, c;
    int type = 0;

    setlocale(LC_CTYPE, "");
    if (channels < 1 || channels > max_channels) channels = 2;
    for (c = 0; c < max_channels; ++c) {
        low[c] = 0xFFFFFFFFu;
        high[c] = 0;
    }

    for (select = 0; select < 3; ++select) {
        CHECK(Zk_Driver_Version(&library_version, &driver_version, select));
        printf("library %d, outside library %u: %d\n", library_version, select, driver_version);
    }

    CHECK(Zk_Get_Number_Of_Devices(&aliases));
    for (c = 0; c < aliases; ++c) {
        CHECK(Zk_Get_DeviceName(text, (int)c));
        printf("alias %u: %s\n", c, text);
        if (c == 0) strcpy(name, text);
    }
    if (argc > 1) snprintf(name, sizeof name, "%s", argv[1]);
    if (name[0] == '\0') {
        fprintf(stderr, "no device is configured\n");
        goto out;
    }

    CHECK(Zk_Get_Info_DeviceName(name, 1, &number, text, &type));
    printf("%s: type %s", name, text);
    CHECK(Zk_Get_Info_DeviceName(name, 2, &number, text, &type));
    printf(", state %.0f\n", number);

    CHECK(Zk_Init_Driver(&handle, name));
    opened = 1;
    for (c = 0; c < channels; ++c) CHECK(Zk_Config_Acquisition(handle, c, 0, c, (int)channels));
    CHECK(Zk_Config_Timing_Acquisition(handle, &frequency, &period));
    printf("sampling at %.3f Hz (period %.6f s)\n", frequency, period);
    CHECK(Zk_Start_Acquisition(handle, 2));

    {
        const struct timespec pause = {0, 20 * 1000 * 1000};
        int round;
        for (round = 0; round < 50; ++round) {
            int buffered = 0, received = 0, i;
            nanosleep(&pause, NULL);
            CHECK(Zk_Get_Buffer_Status(handle, &buffered));
            if (buffered <= 0) continue;
            /* Whole frames only, so every sample keeps its channel. */
            buffered -= buffered % (int)channels;
            if (buffered > (int)(sizeof samples / sizeof samples[0])) buffered = 4096 - 4096 % (int)channels;
            CHECK(Zk_Get_Buffer_Data(handle, samples, (unsigned int)buffered, &received));
            for (i = 0; i < received; ++i) {
                const unsigned int channel = (unsigned int)((total + i) % channels);
                if (samples[i] < low[channel]) low[channel] = samples[i];
                if (samples[i] > high[channel]) high[channel] = samples[i];
            }
            total += received;
        }
    }
    CHECK(Zk_Stop_Acquisition(handle));

    printf("%lld samples, %lld frames\n", total, total / channels);
    for (c = 0; c < channels; ++c) {
        if (total >= (long long)channels)
            printf("channel %u: min %lu max %lu\n", c, (unsigned long)low[c], (unsigned long)high[c]);
    }
    status = total > 0 ? 0 : 1;

out:
    if (opened) failed(Zk_Close_Driver(handle), "Zk_Close_Driver");
    return status;
}
