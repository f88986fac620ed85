#pragma once

#include "common/utils/memory_utils.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace lumora {

// Large buffers handed back by whatever is done with them (an image, a tile's
// polony list) and handed out again to the next one, on whichever worker
// thread: a run fills the same few sizes over and over, and a fresh 40 MB
// buffer costs its page faults and zeroing every time. They outlive the job
// that filled them (a tile's masks serve all its jobs, a polony list goes to
// the statistics, an image may be released after the run's stage has ended),
// so whoever borrows a buffer holds the pool by a shared pointer and gives
// the buffer back to it. At most `maxKept` are kept, so that memory stays
// bounded.
template <typename T>
class BufferPool {
public:
    explicit BufferPool(size_t maxKept) : maxKept(maxKept) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer of `size` elements whose values are left as they are (any
    // values): meant to be overwritten whole. Reused when one large enough
    // was given back; new ones are advised to huge pages before first use.
    std::vector<T> take(size_t size) {
        std::vector<T> buffer;
        {
            const std::lock_guard<std::mutex> lock(mutex);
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
        sizeFresh(buffer, size);
        return buffer;
    }

    // An empty buffer with the largest capacity kept, or a new one.
    std::vector<T> takeEmpty() {
        std::vector<T> buffer;
        {
            const std::lock_guard<std::mutex> lock(mutex);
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
    void giveBack(std::vector<T>&& buffer) {
        if (buffer.capacity() < MIN_KEPT_ELEMENTS) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (kept.size() < maxKept) {
            kept.push_back(std::move(buffer));
        }
    }

    // The same, with no pool (code outside a run: tests, benchmarks, fuzzing):
    // a buffer allocated plainly, and nothing kept.
    static std::vector<T> take(const std::shared_ptr<BufferPool>& pool, size_t size) {
        if (pool) {
            return pool->take(size);
        }
        std::vector<T> buffer;
        sizeFresh(buffer, size);
        return buffer;
    }
    static std::vector<T> takeEmpty(const std::shared_ptr<BufferPool>& pool) {
        return pool ? pool->takeEmpty() : std::vector<T>();
    }
    static void giveBack(const std::shared_ptr<BufferPool>& pool, std::vector<T>&& buffer) {
        if (pool) {
            pool->giveBack(std::move(buffer));
        }
    }

private:
    // Small images are cheap to allocate and not worth keeping.
    static constexpr size_t MIN_KEPT_ELEMENTS = (size_t{1} << 20) / sizeof(T);

    static void sizeFresh(std::vector<T>& buffer, size_t size) {
        if (buffer.capacity() < size) {
            // Allocated untouched first, so that the advice applies to every page.
            buffer.reserve(size);
            adviseHugePages(buffer.data(), size * sizeof(T));
        }
        // Only elements beyond the buffer's earlier size are zeroed: none for
        // a buffer of an image of the same size.
        buffer.resize(size);
    }

    const size_t maxKept;
    std::mutex mutex;
    std::vector<std::vector<T>> kept;
};

// One pool per element type, made on first use, each keeping up to
// KEPT_PER_WORKER buffers per worker: a worker holds a few buffers of a kind
// at a time (a tile's masks, the image being read, a polony list).
class BufferPools {
public:
    static constexpr size_t KEPT_PER_WORKER = 2;

    explicit BufferPools(size_t workers) : maxKept(KEPT_PER_WORKER * std::max<size_t>(1, workers)) {}
    BufferPools(const BufferPools&) = delete;
    BufferPools& operator=(const BufferPools&) = delete;

    template <typename T>
    std::shared_ptr<BufferPool<T>> of() {
        const std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<void>& pool = pools[std::type_index(typeid(T))];
        if (!pool) {
            pool = std::make_shared<BufferPool<T>>(maxKept);
        }
        return std::static_pointer_cast<BufferPool<T>>(pool);
    }

private:
    const size_t maxKept;
    std::mutex mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> pools;
};

// The pool of `T` of `pools`, or none when there are no pools.
template <typename T>
std::shared_ptr<BufferPool<T>> bufferPoolOf(BufferPools* pools) {
    return pools ? pools->of<T>() : nullptr;
}

} // namespace lumora
