/* SPDX-License-Identifier: AGPL-3.0-or-later */
/* Runs the LV2 plug-in through lilv as a host rolling its transport does, telling it the transport
 * with time:Position events: only when it changes (as LV2's time extension has it, and Ardour and
 * jalv do), or with every block. A take played, the transport stopped over a short silence and
 * the same take played again from the start: the second take sounds as the first, as a fresh
 * stream. The transport sent back to the start while it rolls (a loop): the stream goes on, and
 * the second take differs. Prints one CHECK line per case; exit status 0 when all hold.
 * Usage: tolvane_lv2_transport_test BUNDLE_DIR URI */
#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RATE 48000
#define BLOCK 512
#define TAKE_BLOCKS 188  /* two seconds */
#define SILENT_BLOCKS 30 /* 0.32 s, longer than the plug-in's latency */
#define TAKE_SAMPLES (TAKE_BLOCKS * BLOCK)
#define MAX_PORTS 32
#define ATOM_CAPACITY 8192

typedef enum
{
    positionOnChange,
    positionEveryBlock
} HostStyle;
typedef enum
{
    stoppedAndPlayedAgain,
    sentBackWhileRolling
} Move;

typedef struct
{
    const char* name;
    HostStyle style;
    Move move;
    int shouldSoundTheSame;
} Case;

/* What the host connects: its buffers for every port of the plug-in. */
typedef struct
{
    LilvInstance* instance;
    float* audioIn[MAX_PORTS];
    float* audioOut[MAX_PORTS];
    uint32_t numIn, numOut;
    float controls[MAX_PORTS];
    LV2_Atom_Sequence* events;
    LV2_Atom_Sequence* replies;
    LV2_Atom_Forge forge;
} Host;

/* Phrases 0.4 s long, loud and soft by turns, so that the ride moves all through the take. */
static float takeSample (uint32_t n)
{
    const float level = (n / (RATE * 2 / 5)) % 2 == 0 ? 0.4f : 0.04f;
    return level * sinf (2.0f * 3.14159265f * 220.0f * (float) n / (float) RATE);
}

static void writeEvents (Host* host, int withPosition, int64_t frame, float speed)
{
    lv2_atom_forge_set_buffer (&host->forge, (uint8_t*) host->events, ATOM_CAPACITY);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&host->forge, &sequence, 0);

    if (withPosition)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&host->forge, 0);
        lv2_atom_forge_object (&host->forge, &object, 0, mapUri (NULL, LV2_TIME__Position));
        lv2_atom_forge_key (&host->forge, mapUri (NULL, LV2_TIME__frame));
        lv2_atom_forge_long (&host->forge, frame);
        lv2_atom_forge_key (&host->forge, mapUri (NULL, LV2_TIME__speed));
        lv2_atom_forge_float (&host->forge, speed);
        lv2_atom_forge_pop (&host->forge, &object);
    }

    lv2_atom_forge_pop (&host->forge, &sequence);

    host->replies->atom.type = mapUri (NULL, LV2_ATOM__Chunk);
    host->replies->atom.size = ATOM_CAPACITY - sizeof (LV2_Atom);
}

/* One block; the output's first channel and second channel go to out (interleaved in pairs). */
static void runBlock (Host* host, uint32_t takeOffset, int silent, int withPosition, int64_t frame, float speed,
                      float* out)
{
    for (uint32_t i = 0; i < BLOCK; ++i)
    {
        const float s = silent ? 0.0f : takeSample (takeOffset + i);
        host->audioIn[0][i] = s;
        host->audioIn[1][i] = 0.7f * s;
    }

    writeEvents (host, withPosition, frame, speed);
    lilv_instance_run (host->instance, BLOCK);

    if (out != NULL)
        for (uint32_t i = 0; i < BLOCK; ++i)
        {
            out[2 * i] = host->audioOut[0][i];
            out[2 * i + 1] = host->audioOut[1][i];
        }
}

/* A take of TAKE_BLOCKS from the start of the timeline, rolling; the host tells it the position
 * in its first block, and in every block when that is its style. */
static void playTake (Host* host, HostStyle style, float* out)
{
    for (uint32_t b = 0; b < TAKE_BLOCKS; ++b)
        runBlock (host, b * BLOCK, 0, b == 0 || style == positionEveryBlock, (int64_t) b * BLOCK, 1.0f, out + 2 * b * BLOCK);
}

static void stopOverSilence (Host* host, HostStyle style)
{
    for (uint32_t b = 0; b < SILENT_BLOCKS; ++b)
        runBlock (host, 0, 1, b == 0 || style == positionEveryBlock, TAKE_SAMPLES, 0.0f, NULL);
}

static int connectPorts (const LilvPlugin* plugin, LilvWorld* world, Host* host)
{
    LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* enabled = lilv_new_uri (world, LV2_CORE__enabled);
    LilvNode* designation = lilv_new_uri (world, LV2_CORE__designation);
    int inputEvents = 0;

    for (uint32_t p = 0; p < lilv_plugin_get_num_ports (plugin) && p < MAX_PORTS; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const int isInput = lilv_port_is_a (plugin, port, input);

        if (lilv_port_is_a (plugin, port, audio))
        {
            float* buffer = calloc (BLOCK, sizeof (float));
            if (isInput)
                host->audioIn[host->numIn++] = buffer;
            else
                host->audioOut[host->numOut++] = buffer;
            lilv_instance_connect_port (host->instance, p, buffer);
        }
        else if (lilv_port_is_a (plugin, port, atom))
        {
            inputEvents += isInput;
            lilv_instance_connect_port (host->instance, p, isInput ? host->events : host->replies);
        }
        else
        {
            /* Control ports: the enable port on, freewheeling off, the latency read. */
            LilvNodes* designations = lilv_port_get_value (plugin, port, designation);
            int isEnable = 0;
            LILV_FOREACH (nodes, i, designations)
            isEnable |= lilv_node_equals (lilv_nodes_get (designations, i), enabled);
            lilv_nodes_free (designations);
            host->controls[p] = isEnable ? 1.0f : 0.0f;
            lilv_instance_connect_port (host->instance, p, &host->controls[p]);
        }
    }

    lilv_node_free (designation);
    lilv_node_free (enabled);
    lilv_node_free (atom);
    lilv_node_free (input);
    lilv_node_free (audio);
    return host->numIn >= 2 && host->numOut >= 2 && inputEvents == 1;
}

static float peakDifference (const float* a, const float* b, size_t n)
{
    float peak = 0.0f;

    for (size_t i = 0; i < n; ++i)
        peak = fmaxf (peak, fabsf (a[i] - b[i]));

    return peak;
}

int main (int argc, char** argv)
{
    LilvWorld* world = lilv_world_new();
    int status = 0;
    const LilvPlugin* plugin = pluginFromArguments (world, argc, argv, &status);

    if (plugin == NULL)
        return status;

    const int32_t blockLength = BLOCK;
    const float rateValue = (float) RATE;
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof blockLength, mapUri (NULL, LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof rateValue,
          mapUri (NULL, LV2_ATOM__Float), &rateValue },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature optionsFeature = { LV2_OPTIONS__options, options };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &boundedFeature, &optionsFeature, NULL };

    const Case cases[] = {
        { "position on change, stopped and played again", positionOnChange, stoppedAndPlayedAgain, 1 },
        { "position every block, stopped and played again", positionEveryBlock, stoppedAndPlayedAgain, 1 },
        { "position on change, sent back while rolling", positionOnChange, sentBackWhileRolling, 0 },
        { "position every block, sent back while rolling", positionEveryBlock, sentBackWhileRolling, 0 },
    };

    float* first = malloc (2 * TAKE_SAMPLES * sizeof (float));
    float* second = malloc (2 * TAKE_SAMPLES * sizeof (float));
    int failures = 0;

    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c)
    {
        Host host;
        memset (&host, 0, sizeof host);
        host.events = calloc (1, ATOM_CAPACITY);
        host.replies = calloc (1, ATOM_CAPACITY);
        lv2_atom_forge_init (&host.forge, &uridMap);
        host.instance = lilv_plugin_instantiate (plugin, RATE, features);

        if (host.instance == NULL || ! connectPorts (plugin, world, &host))
        {
            printf ("FAIL: %s: the plug-in does not load with its ports connected\n", cases[c].name);
            return 1;
        }

        lilv_instance_activate (host.instance);
        playTake (&host, cases[c].style, first);

        if (cases[c].move == stoppedAndPlayedAgain)
            stopOverSilence (&host, cases[c].style);

        playTake (&host, cases[c].style, second);

        /* 1e-5 (-100 dB) tells the same stream from one with its gain carried over. */
        const float difference = peakDifference (first, second, 2 * TAKE_SAMPLES);
        const int same = difference <= 1e-5f;
        const int ok = same == cases[c].shouldSoundTheSame;
        printf ("CHECK %s: second take %s the first (peak difference %.3g) (%s)\n", cases[c].name,
                same ? "sounds as" : "differs from", difference, ok ? "as it should" : "WRONG");
        failures += ! ok;

        lilv_instance_deactivate (host.instance);
        lilv_instance_free (host.instance);

        for (uint32_t i = 0; i < host.numIn; ++i)
            free (host.audioIn[i]);
        for (uint32_t i = 0; i < host.numOut; ++i)
            free (host.audioOut[i]);
        free (host.events);
        free (host.replies);
    }

    free (first);
    free (second);
    lilv_world_free (world);

    if (failures == 0)
        printf ("all checks passed\n");

    return failures == 0 ? 0 : 1;
}
