// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BlockWorker.h"

namespace vr::render
{

// The slots buffer holds numSlots blocks of every channel, with slot s's channel c at row s *
// channels + c. The thread starts in the body, after every member it reads has been built.
BlockWorker::BlockWorker (int numChannels, int maxBlockSize, Work w)
    : channels (numChannels), work (std::move (w)), slots (numChannels * numSlots, maxBlockSize)
{
    thread = std::thread ([this] { run(); });
}

BlockWorker::~BlockWorker()
{
    // Joins the thread even when the owner never called finish(). The result is not looked at
    // here.
    [[maybe_unused]] const auto ok = finish();
}

bool BlockWorker::push (const float* const* source, int numSamples)
{
    // Waits only while every slot is full. Checking failed before each wait returns false rather
    // than filling the ring for work that has stopped.
    while (fifo.getFreeSpace() == 0)
    {
        if (failed.load())
            return false;

        slotFreed.wait();
    }

    if (failed.load())
        return false;

    {
        const auto scope = fifo.write (1);
        // A write of one item lies wholly in whichever of the ring's two regions is non-empty.
        const auto slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;

        for (int ch = 0; ch < channels; ++ch)
            slots.copyFrom (slot * channels + ch, 0, source[ch], numSamples);

        // The length is kept per slot, because a file's last block is usually shorter than
        // maxBlockSize.
        lengths[static_cast<std::size_t> (slot)] = numSamples;
    }

    // The worker is woken once a few blocks wait, not for every one.
    if (fifo.getNumReady() >= numSlots / 2)
        blockReady.signal();

    return true;
}

bool BlockWorker::finish()
{
    // Joinable guards a second call, such as the destructor after an explicit finish().
    if (thread.joinable())
    {
        finishing.store (true);
        blockReady.signal();
        thread.join();
    }

    return ! failed.load();
}

void BlockWorker::run()
{
    std::array<const float*, 2> block {};

    for (;;)
    {
        if (fifo.getNumReady() == 0)
        {
            // Finishing is set after the last block was pushed: look once more before leaving.
            if (finishing.load() && fifo.getNumReady() == 0)
                return;

            blockReady.wait();
            continue;
        }

        {
            const auto scope = fifo.read (1);
            const auto slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;

            for (int ch = 0; ch < channels; ++ch)
                block[static_cast<std::size_t> (ch)] = slots.getReadPointer (slot * channels + ch);

            // Once failed, blocks are still taken and their slots freed, so push() never waits
            // forever, but the work is not called again.
            if (! failed.load() && ! work (block.data(), channels, lengths[static_cast<std::size_t> (slot)]))
                failed.store (true);
        }

        slotFreed.signal();
    }
}

} // namespace vr::render
