// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NativeTexts.h"

namespace vr
{
namespace
{
// Holds one text in each of the page's three languages as UTF-8 literals; nativeText picks one by
// language code.
struct Translations
{
    const char* cs;
    const char* es;
    const char* en;
};

Translations translationsOf (NativeText text)
{
    // The switch has no default, so a compiler can warn when an enumerator is added without texts;
    // a value outside the enum falls through to the empty texts below.
    switch (text)
    {
        case NativeText::webViewMissing:
            return { "Tolvane potřebuje WebKitGTK (balíček libwebkit2gtk-4.1-0).\n\nNainstaluj ho a otevři plugin znovu.",
                     "Tolvane necesita WebKitGTK (el paquete libwebkit2gtk-4.1-0).\n\nInstálalo y vuelve a abrir el plugin.",
                     "Tolvane needs WebKitGTK (the package libwebkit2gtk-4.1-0).\n\nInstall it, then reopen the plugin." };
        case NativeText::howToInstallWebView:
            return { "Jak nainstalovat WebKitGTK", "Cómo instalar WebKitGTK", "How to install WebKitGTK" };
        case NativeText::openRecording:
            return { "Otevřít nahrávku", "Abrir una grabación", "Open a recording" };
        case NativeText::saveProcessedRecording:
            return { "Kam uložit zpracovanou nahrávku", "Guardar la grabación procesada", "Save the processed recording" };
    }

    return { "", "", "" };
}
} // namespace

juce::String nativeText (NativeText text, const juce::String& language)
{
    const auto [cs, es, en] = translationsOf (text);

    // The codes must match exactly, so for example "cs-CZ" gets English; fromUTF8 is needed
    // because the Czech and Spanish texts hold non-ASCII characters.
    if (language == "cs") return juce::String::fromUTF8 (cs);
    if (language == "es") return juce::String::fromUTF8 (es);
    return juce::String::fromUTF8 (en);
}
} // namespace vr
