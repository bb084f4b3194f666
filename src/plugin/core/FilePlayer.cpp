// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FilePlayer.h"

#include "AudioInputFile.h"

#include <cmath>

namespace
{
// How long the reader thread sleeps when there is nothing to do: no file, no device rate, a ring
// too full for another chunk, or a source that has ended.
constexpr int idleWaitMs = 20;
// A short poll used while a new generation waits for the audio thread to let go of the ring.
constexpr int handOverWaitMs = 1;
// If render has not been called for this long, the reader assumes the audio thread no longer reads
// the ring.
constexpr juce::uint32 silentAudioThreadMs = 250;
constexpr int stopTimeoutMs = 2000;

// The tolerance sends 48000/48000 down the plain read path, while 44100/48000 (0.91875) goes
// through the resampler.
bool isSameRate (double ratio) noexcept
{
    return std::abs (ratio - 1.0) < 1.0e-9;
}
} // namespace

// The thread is not started here; the first successful load starts it.
FilePlayer::FilePlayer (bool enabledInThisWrapper) : juce::Thread ("Tolvane file player"), enabled (enabledInThisWrapper)
{
    formatManager.registerBasicFormats();
}

FilePlayer::~FilePlayer()
{
    stopThread (stopTimeoutMs);
}

juce::File FilePlayer::getFile() const
{
    const juce::ScopedLock lock (readerLock);
    return file;
}

// notAvailable has no key of its own, so it falls through to "unknown".
const char* FilePlayer::pageKeyOf (LoadResult result) noexcept
{
    switch (result)
    {
        case LoadResult::loaded: return "";
        case LoadResult::unreadable: return "inputUnreadable";
        case LoadResult::unsupportedChannels: return "unsupportedChannels";
        case LoadResult::notAvailable: break;
    }

    return "unknown";
}

FilePlayer::LoadResult FilePlayer::load (const juce::File& fileToLoad)
{
    // Before prepare has run there is no ring size and no device rate to resample to.
    if (! enabled || ! prepared.load())
        return LoadResult::notAvailable;

    // Opened on the message thread: a folder named like a recording must be refused, not read.
    auto opened = AudioInputFile::open (formatManager, fileToLoad, AudioInputFile::Channels::monoOrStereo, false);

    if (opened.problem == AudioInputFile::Problem::unsupportedChannels)
        return LoadResult::unsupportedChannels;

    // An empty file is refused, which keeps duration positive for seek's clamp and render's loop
    // wrap.
    if (! opened.ok() || opened.reader->lengthInSamples <= 0)
        return LoadResult::unreadable;

    auto newReader = std::move (opened.reader);

    // The new file starts paused.
    playing = false;

    {
        // Everything run reads changes together under the lock, so the reader never pairs one
        // file's reader with another file's length or rate. The generation bump makes run refill
        // the ring from 0.
        const juce::ScopedLock lock (readerLock);
        fileRate = newReader->sampleRate;
        fileLength = newReader->lengthInSamples;
        reader = std::move (newReader);
        duration = static_cast<double> (fileLength) / fileRate;
        seekTarget = 0.0;
        position = 0.0;
        ++requestedGeneration;
        file = fileToLoad;
        loadedFlag = true;
    }

    // Wakes run from its wait so the refill does not sit out idleWaitMs.
    notify();

    if (! isThreadRunning())
        startThread();

    return LoadResult::loaded;
}

void FilePlayer::close()
{
    // render stops being called once loadedFlag is false. The thread is stopped before the reader
    // is freed, so no chunk read can use a freed reader.
    playing = false;
    loadedFlag = false;
    stopThread (stopTimeoutMs);

    const juce::ScopedLock lock (readerLock);
    reader.reset();
    fileLength = 0;
    file = juce::File();
    duration = 0.0;
    position = 0.0;
}

void FilePlayer::play()
{
    // endReached is cleared so the timer does not rewind a file that was just restarted after an
    // earlier end.
    if (! loadedFlag.load())
        return;

    endReached = false;
    playing = true;
    notify();
}

void FilePlayer::pause()
{
    playing = false;
}

void FilePlayer::seek (double seconds)
{
    // With a 10 s file, seek (12) lands at 10 and seek (-1) at 0. Setting position at once lets
    // getPosition show the target before audio reaches it.
    const auto target = juce::jlimit (0.0, duration.load(), seconds);
    seekTarget = target;
    position = target;
    endReached = false;
    ++requestedGeneration;
    notify();
}

void FilePlayer::setLoop (bool shouldLoop)
{
    // Wakes a reader idling on an ended source so looping resumes promptly.
    looping = shouldLoop;
    notify();
}

void FilePlayer::prepare (double sampleRate)
{
    {
        const juce::ScopedLock lock (readerLock);
        // AbstractFifo holds one item fewer than its size, so the +1 makes a full second fit:
        // 44101 slots at 44100 Hz.
        const auto capacity = static_cast<int> (std::ceil (sampleRate)) + 1;

        if (ring.getNumSamples() != capacity)
            ring.setSize (2, capacity);

        // Changing the ring's size happens under the lock, so run cannot write into it during the
        // change.
        ringFifo.setTotalSize (capacity);

        if (chunk.getNumSamples() != chunkSize)
            chunk.setSize (2, chunkSize);
    }

    deviceRate = sampleRate;
    prepared = true;
    // -1 forces the first render to reset its counters; a zero gain makes playback fade in.
    renderGeneration = -1;
    fadeGain = 0.0f;

    // The audio thread is stopped: no hand-over is needed.
    seekTarget = position.load();
    // Acknowledging here skips run's hand-over wait. seekTarget takes the current position, so the
    // refill resumes where playback was.
    acknowledgedGeneration = ++requestedGeneration;
    notify();
}

void FilePlayer::render (juce::AudioBuffer<float>& mainInput) noexcept
{
    const auto numChannels = mainInput.getNumChannels();
    const auto n = mainInput.getNumSamples();
    // Cleared first, so every early return outputs silence.
    mainInput.clear();

    const auto requested = requestedGeneration.load();

    // Once render has acknowledged a request, it reads nothing from the ring until run marks that
    // request as handled.
    if (requested != acknowledgedGeneration.load())
        acknowledgedGeneration = requested;

    lastRenderTime = juce::Time::getMillisecondCounter();
    audioRunning = true;
    const auto rate = deviceRate.load();

    // Silence until the ring holds the newest request. The zeroed gain makes the new position fade
    // in.
    if (handledGeneration.load() != requested || numChannels == 0 || n == 0 || rate <= 0.0)
    {
        fadeGain = 0.0f;
        return;
    }

    // Position counting restarts from generationStart at the first block of each generation.
    if (renderGeneration != requested)
    {
        renderGeneration = requested;
        samplesPlayed = 0;
        loopPassesSeconds = 0.0;
        fadeGain = 0.0f;
    }

    const auto isPlayingNow = playing.load();

    // Fully faded out and paused, nothing is consumed, so resuming continues at the next unplayed
    // sample.
    if (! isPlayingNow && fadeGain <= 0.0f)
        return;

    // At 48000 Hz the step is 1/240, so a full fade lasts 240 samples.
    const auto step = static_cast<float> (1.0 / (fadeSeconds * rate));
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The ring may hold fewer than n samples; the rest of the block stays silent.
    ringFifo.prepareToRead (n, start1, size1, start2, size2);
    const auto available = size1 + size2;
    const auto* left = ring.getReadPointer (0);
    const auto* right = ring.getReadPointer (1);
    auto* out0 = mainInput.getWritePointer (0);
    auto* out1 = numChannels > 1 ? mainInput.getWritePointer (1) : nullptr;
    int used = 0;

    while (used < available)
    {
        fadeGain = isPlayingNow ? std::min (fadeGain + step, 1.0f) : std::max (fadeGain - step, 0.0f);

        // This maps used across the FIFO's two regions. For example, with start1=44000 and
        // size1=101, used=101 reads start2.
        const auto index = used < size1 ? start1 + used : start2 + used - size1;

        if (out1 != nullptr)
        {
            out0[used] = left[index] * fadeGain;
            out1[used] = right[index] * fadeGain;
        }
        else
        {
            // A mono output gets the mean of both file channels.
            out0[used] = (left[index] + right[index]) * 0.5f * fadeGain;
        }

        ++used;

        // A pause consumes only the samples up to silence.
        if (! isPlayingNow && fadeGain <= 0.0f)
            break;
    }

    ringFifo.finishedRead (used);
    samplesPlayed += used;

    // If a seek or load arrived during this block, the position that seek wrote stays.
    if (requestedGeneration.load() == requested)
    {
        // Each pass the reader looped over is counted once, so switching Loop off carries on from
        // the place in the current pass instead of sticking at the end.
        const auto total = duration.load();
        // Example: generationStart 8 s, duration 10 s, 3 s played gives now = 11. With Loop on,
        // one pass is added (loopPassesSeconds = 10), and now becomes 1.
        auto now = generationStart.load() + static_cast<double> (samplesPlayed) / rate - loopPassesSeconds;

        while (looping.load() && total > 0.0 && now >= total)
        {
            loopPassesSeconds += total;
            now -= total;
        }

        position = std::min (now, total);
    }

    // An ended source whose ring has also run dry stops playback and flags the end for the
    // processor's timer.
    if (isPlayingNow && available < n && sourceEnded.load() && getNumSamplesReady() == 0)
    {
        playing = false;
        endReached = true;
    }
}

// This runs under readerLock from run, and only after run's hand-over check, because it empties a
// ring that render reads without a lock.
void FilePlayer::startNewGeneration()
{
    // The generation before its target: a seek writes the target, then counts a new generation, so
    // a seek landing in between leaves this generation handled with a target at least as new, and
    // the next one pending.
    const auto generation = requestedGeneration.load();
    const auto target = seekTarget.load();
    ringFifo.reset();

    for (auto& interpolator : interpolators)
        interpolator.reset();

    resamplerHeld = 0;
    // Example: a 1.5 s target at 44100 Hz starts at sample 66150.
    readPosition = juce::jlimit<juce::int64> (0, fileLength, std::llround (target * fileRate));
    sourceEnded = false;
    generationStart = target;
    // Written last, after the ring and start are in place, so render never sees the new generation
    // as ready before them.
    handledGeneration = generation;
}

void FilePlayer::run()
{
    while (! threadShouldExit())
    {
        int waitMs = 0;

        {
            const juce::ScopedLock lock (readerLock);

            if (reader == nullptr || deviceRate.load() <= 0.0)
                waitMs = idleWaitMs;
            else if (requestedGeneration.load() != handledGeneration.load()
                     && acknowledgedGeneration.load() != requestedGeneration.load() && mayAudioBeReadingTheRing())
                waitMs = handOverWaitMs;
            else
            {
                if (requestedGeneration.load() != handledGeneration.load())
                    startNewGeneration();

                // Loop switched on after the end resumes reading; readFromFile wraps readPosition
                // to 0.
                if (sourceEnded.load() && looping.load())
                    sourceEnded = false;

                if (sourceEnded.load())
                    waitMs = idleWaitMs;
                else if (ringFifo.getFreeSpace() < chunkSize)
                    waitMs = idleWaitMs;
                else if (! fillChunk())
                    sourceEnded = true;
            }
        }

        if (waitMs > 0)
            wait (waitMs);
    }
}

bool FilePlayer::fillChunk()
{
    // The number of file samples per output sample, e.g. 44100/48000 = 0.91875.
    const auto ratio = fileRate / deviceRate.load();
    const auto produced = isSameRate (ratio) ? readStraight (chunkSize) : readResampled (ratio);

    if (produced <= 0)
        return false;

    writeChunkToRing (produced);
    return true;
}

int FilePlayer::readFromFile (juce::AudioBuffer<float>& destination, int offset, int wanted)
{
    // A short count means the end of a non-looping file or a failed read. A looping file wraps to
    // 0 within one call.
    int done = 0;

    while (done < wanted)
    {
        if (readPosition >= fileLength)
        {
            if (! looping.load())
                break;

            readPosition = 0;
        }

        const auto n = static_cast<int> (std::min<juce::int64> (wanted - done, fileLength - readPosition));

        // A failed read counts as the end of the file.
        if (! reader->read (&destination, offset + done, n, readPosition, true, true))
        {
            readPosition = fileLength;
            break;
        }

        // A mono file is heard on both channels.
        if (reader->numChannels == 1)
            destination.copyFrom (1, offset + done, destination, 0, offset + done, n);

        readPosition += n;
        done += n;
    }

    return done;
}

int FilePlayer::readStraight (int wanted)
{
    return readFromFile (chunk, 0, wanted);
}

int FilePlayer::readResampled (double ratio)
{
    // Example: a ratio of 0.91875 needs ceil(940.8)+2 = 943 input samples for one chunk.
    const auto needed = static_cast<int> (std::ceil (ratio * chunkSize)) + 2;

    if (resamplerInput.getNumSamples() < needed)
        resamplerInput.setSize (2, needed, true, true);

    // Input left over from the last call is kept at the front, and new samples are appended after
    // it.
    resamplerHeld += readFromFile (resamplerInput, resamplerHeld, needed - resamplerHeld);

    // Near the end of the file, fewer samples are produced. For example, holding 502 at a ratio of
    // 0.91875 gives floor(500/0.91875) = 544.
    const auto toProduce = resamplerHeld >= needed ? chunkSize
                                                   : std::min (chunkSize, resamplerHeld <= 2 ? 0 : static_cast<int> (std::floor ((resamplerHeld - 2) / ratio)));

    if (toProduce <= 0)
        return 0;

    int consumed = 0;

    for (int ch = 0; ch < 2; ++ch)
        consumed = interpolators[ch].process (ratio, resamplerInput.getReadPointer (ch), chunk.getWritePointer (ch), toProduce);

    consumed = std::min (consumed, resamplerHeld);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = resamplerInput.getWritePointer (ch);
        // The unconsumed input moves to the front for the next call.
        std::memmove (data, data + consumed, static_cast<std::size_t> (resamplerHeld - consumed) * sizeof (float));
    }

    resamplerHeld -= consumed;
    return toProduce;
}

void FilePlayer::writeChunkToRing (int numSamples)
{
    // The write scope commits on leaving the function, so render sees the samples only after both
    // channels are copied.
    const auto scope = ringFifo.write (numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        ring.copyFrom (ch, scope.startIndex1, chunk, ch, 0, scope.blockSize1);
        ring.copyFrom (ch, scope.startIndex2, chunk, ch, scope.blockSize1, scope.blockSize2);
    }
}

bool FilePlayer::mayAudioBeReadingTheRing() const noexcept
{
    // A host that stops calling without releasing first is caught by the time rule.
    return audioRunning.load() && juce::Time::getMillisecondCounter() - lastRenderTime.load() < silentAudioThreadMs;
}
