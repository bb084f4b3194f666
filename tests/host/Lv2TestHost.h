/* SPDX-License-Identifier: AGPL-3.0-or-later */
/* What a small LV2 host made with lilv needs before it instantiates the plug-in: a URID map and
 * unmap with their features, and the plug-in named on the command line found in its bundle. For
 * the test programs, one source each. */
#pragma once

#include <lilv/lilv.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/urid/urid.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_URIS 256
static char* uris[MAX_URIS];
static LV2_URID uriCount = 0;

static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;

    for (LV2_URID i = 0; i < uriCount; ++i)
        if (strcmp (uris[i], uri) == 0)
            return i + 1;

    if (uriCount == MAX_URIS)
        return 0;

    uris[uriCount] = strdup (uri);
    return ++uriCount;
}

static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    return urid >= 1 && urid <= uriCount ? uris[urid - 1] : NULL;
}

static LV2_URID_Map uridMap = { NULL, mapUri };
static LV2_URID_Unmap uridUnmap = { NULL, unmapUri };
static const LV2_Feature mapFeature = { LV2_URID__map, &uridMap };
static const LV2_Feature unmapFeature = { LV2_URID__unmap, &uridUnmap };
static const LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };

/* The plug-in named on the command line (BUNDLE_DIR URI), or NULL with the exit status in status:
 * 2 for a usage error, 1 with a FAIL line printed when the bundle has no such plug-in. */
static const LilvPlugin* pluginFromArguments (LilvWorld* world, int argc, char** argv, int* status)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s BUNDLE_DIR URI\n", argv[0]);
        *status = 2;
        return NULL;
    }

    const char* bundleDir = argv[1];
    const char* pluginUri = argv[2];
    char bundlePath[4096];
    snprintf (bundlePath, sizeof bundlePath, "%s%s", bundleDir, bundleDir[strlen (bundleDir) - 1] == '/' ? "" : "/");
    LilvNode* bundle = lilv_new_file_uri (world, NULL, bundlePath);
    lilv_world_load_bundle (world, bundle);
    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    lilv_node_free (bundle);

    if (plugin == NULL)
    {
        printf ("FAIL: no plug-in %s in %s\n", pluginUri, bundleDir);
        *status = 1;
    }

    return plugin;
}
