// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace vr
{

// Where a file is written until it is whole: beside its target, hidden, and named so that nothing
// looking for the finished format (a watch folder's *.mp3, an upload script's *.wav) takes it for
// one: ".episode.mp3.partial-1f0c3a9e".
[[nodiscard]] inline juce::File partialFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".partial-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
        .getNonexistentSibling (false);
}

} // namespace vr
