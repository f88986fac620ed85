#pragma once

#include "common/utils/memory_utils.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {

// Large buffers handed back by whatever is done with them (an image, a tile's
// polony list) and handed out again to the next one, on whichever worker
// thread: a run fills the same few sizes over and over, and a fresh 40 MB
// buffer costs its page faults and zeroing every time. They outlive the job
// that filled them (a tile's masks serve all its jobs, a polony list goes to
// the statistics), so the pool is the process's, not a thread's. At most a
// few per core are kept, so that memory stays bounded.
template <typename T>
class BufferPool {
public:
    // A buffer of `size` elements whose values are left as they are (any
    // values): meant to be overwritten whole. Reused when one large enough
    // was given back; new ones are advised to huge pages before first use.
    static std::vector<T> take(size_t size) {
        std::vector<T> buffer;
        {
            const std::lock_guard<std::mutex> lock(instance().mutex);
            std::vector<std::vector<T>>& kept = instance().kept;
            // The smallest that fits, so that a small image does not take a large buffer.
            size_t best = kept.size();
            for (size_t i = 0; i < kept.size(); ++i) {
                if (kept[i].capacity() >= size && (best == kept.size() || kept[i].capacity() < kept[best].capacity())) {
                    best = i;
                }
            }
            if (best != kept.size()) {
                buffer = std::move(kept[best]);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
            }
        }
        if (buffer.capacity() < size) {
            // Allocated untouched first, so that the advice applies to every page.
            buffer.reserve(size);
            adviseHugePages(buffer.data(), size * sizeof(T));
        }
        // Only elements beyond the buffer's earlier size are zeroed: none for
        // a buffer of an image of the same size.
        buffer.resize(size);
        return buffer;
    }

    // An empty buffer with the largest capacity kept, or a new one.
    static std::vector<T> takeEmpty() {
        std::vector<T> buffer;
        {
            const std::lock_guard<std::mutex> lock(instance().mutex);
            std::vector<std::vector<T>>& kept = instance().kept;
            const auto largest = std::max_element(
                kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
            if (largest != kept.end()) {
                buffer = std::move(*largest);
                kept.erase(largest);
            }
        }
        buffer.clear();
        return buffer;
    }

    // Keeps `buffer` for a later `take`, or frees it when enough are kept.
    static void giveBack(std::vector<T>&& buffer) {
        if (buffer.capacity() < MIN_KEPT_ELEMENTS) {
            return;
        }
        const std::lock_guard<std::mutex> lock(instance().mutex);
        if (instance().kept.size() < maxKept()) {
            instance().kept.push_back(std::move(buffer));
        }
    }

private:
    // Small images are cheap to allocate and not worth keeping.
    static constexpr size_t MIN_KEPT_ELEMENTS = (size_t{1} << 20) / sizeof(T);
    static constexpr size_t KEPT_PER_CORE = 2;

    static size_t maxKept() {
        static const size_t count = KEPT_PER_CORE * std::max(1U, std::thread::hardware_concurrency());
        return count;
    }
    // Never destroyed, so that an image released during exit still finds it.
    static BufferPool& instance() {
        static BufferPool* const pool = new BufferPool;
        return *pool;
    }

    std::mutex mutex;
    std::vector<std::vector<T>> kept;
};

} // namespace lumora
