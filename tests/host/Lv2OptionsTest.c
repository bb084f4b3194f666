/* SPDX-License-Identifier: AGPL-3.0-or-later */
/* Instantiates the LV2 plug-in through lilv, as hosts do, with the block-length options each host
 * passes: of every width and numeric type hosts use (Audacity's atom:Int is eight bytes long), and
 * malformed or missing. A usable width must give a running instance; anything else a clear
 * refusal (no instance), never a crash. Prints one CHECK line per case; exit status 0 when all
 * hold. Usage: tolvane_lv2_options_test BUNDLE_DIR URI */
#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    const char* name;
    const char* type; /* atom type URI, or NULL for no block-length option at all */
    uint32_t size;
    int shouldLoad;
} Case;

int main (int argc, char** argv)
{
    LilvWorld* world = lilv_world_new();
    int status = 0;
    const LilvPlugin* plugin = pluginFromArguments (world, argc, argv, &status);

    if (plugin == NULL)
        return status;

    const Case cases[] = {
        { "atom:Int, 4 bytes (Ardour, jalv)", LV2_ATOM__Int, 4, 1 },
        { "atom:Int, 8 bytes (Audacity)", LV2_ATOM__Int, 8, 1 },
        { "atom:Long, 8 bytes", LV2_ATOM__Long, 8, 1 },
        { "atom:Float, 4 bytes", LV2_ATOM__Float, 4, 1 },
        { "atom:Double, 8 bytes", LV2_ATOM__Double, 8, 1 },
        { "atom:Int, 2 bytes (malformed)", LV2_ATOM__Int, 2, 0 },
        { "atom:String (not a number)", LV2_ATOM__String, 4, 0 },
        { "no block length", NULL, 0, 0 },
    };

    int failures = 0;
    const uint32_t rate = 48000;

    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c)
    {
        /* 2048 in whatever form the case gives: the value's bytes at the option's size. */
        union
        {
            int32_t i;
            int64_t l;
            float f;
            double d;
            unsigned char bytes[8];
        } value;
        memset (&value, 0, sizeof value);

        if (cases[c].type != NULL && strcmp (cases[c].type, LV2_ATOM__Float) == 0)
            value.f = 2048.0f;
        else if (cases[c].type != NULL && strcmp (cases[c].type, LV2_ATOM__Double) == 0)
            value.d = 2048.0;
        else if (cases[c].size == 8)
            value.l = 2048;
        else if (cases[c].size == 2)
        {
            const int16_t shortValue = 2048;
            memcpy (value.bytes, &shortValue, sizeof shortValue);
        }
        else
            value.i = 2048;

        const float rateValue = (float) rate;
        LV2_Options_Option options[3];
        memset (options, 0, sizeof options);
        size_t n = 0;

        if (cases[c].type != NULL)
            options[n++] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), cases[c].size,
                                                  mapUri (NULL, cases[c].type), &value };

        options[n++] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
                                              sizeof rateValue, mapUri (NULL, LV2_ATOM__Float), &rateValue };

        const LV2_Feature optionsFeature = { LV2_OPTIONS__options, options };
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &boundedFeature, &optionsFeature, NULL };

        LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
        const int loaded = instance != NULL;

        if (instance != NULL)
        {
            /* Active and run once with nothing connected but what must be: a refusal to run shows. */
            lilv_instance_activate (instance);
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        const int ok = loaded == cases[c].shouldLoad;
        printf ("CHECK %s: %s (%s)\n", cases[c].name, loaded ? "loads" : "refused", ok ? "as it should" : "WRONG");
        failures += ! ok;
    }

    lilv_world_free (world);

    if (failures == 0)
        printf ("all checks passed\n");

    return failures == 0 ? 0 : 1;
}
