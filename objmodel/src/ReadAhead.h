// Parsing ahead of the tree: a large file is parsed on a thread of the read's own, which copies
// the parser's element events into chunks, while the calling thread builds the tree from them.
// The parser and the tree each take about as long as the other's share of a read on one thread,
// so the read ends about when the parser does.
//
// Only events that build something travel: a start tag with its name and attributes, and the
// end of a Config, Box or Cab. A chunk is a run of records, each 8-byte aligned:
//   RecordHeader, then `strings` lengths (std::uint32_t), then the strings, each with its NUL:
//   the element's name, then its attributes' names and values in turn.
// An end record has no strings.
//
// Thread: the parsing thread fills and hands on chunks; one consumer takes them in order and
// gives them back. At most kChunks exist at a time, so the parser waits for a slow consumer, and
// nothing here allocates but the chunks themselves.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace objmodel::detail {

struct RecordHeader {
    std::uint32_t bytes;   // the whole record, header included, a multiple of 8
    std::uint32_t strings; // 0 for an end record
};

struct ReadChunk {
    std::size_t capacity;
    std::size_t used;
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

class CChunkQueue {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
    static constexpr std::size_t kChunks = 16;

    CChunkQueue() = default;
    CChunkQueue(const CChunkQueue&) = delete;
    CChunkQueue& operator=(const CChunkQueue&) = delete;
    ~CChunkQueue() {
        for (std::size_t i = 0; i < fullCount; ++i) {
            std::free(full[(fullFirst + i) % kChunks]);
        }
        for (std::size_t i = 0; i < spareCount; ++i) {
            std::free(spare[i]);
        }
    }

    // The parser's side. An empty chunk with room for at least `size` bytes; null when the
    // consumer has quit or no memory is left.
    ReadChunk* Fresh(std::size_t size) {
        std::unique_lock<std::mutex> lock(mutex);
        roomMade.wait(lock, [this] { return quit || spareCount != 0 || made < kChunks; });
        if (quit) {
            return nullptr;
        }
        ReadChunk* chunk = nullptr;
        if (spareCount != 0) {
            chunk = spare[--spareCount];
            if (chunk->capacity >= size) {
                chunk->used = 0;
                return chunk;
            }
            std::free(chunk);
            --made;
        }
        ++made;
        lock.unlock();
        const std::size_t capacity = size > kChunkBytes ? size : kChunkBytes;
        chunk = static_cast<ReadChunk*>(std::malloc(sizeof(ReadChunk) + capacity));
        if (chunk == nullptr) {
            const std::lock_guard<std::mutex> relock(mutex);
            --made;
            return nullptr;
        }
        chunk->capacity = capacity;
        chunk->used = 0;
        return chunk;
    }

    // Hands a filled chunk to the consumer, or frees it when the consumer has quit.
    void Publish(ReadChunk* chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!quit) {
                full[(fullFirst + fullCount++) % kChunks] = chunk;
                chunk = nullptr;
            }
        }
        if (chunk != nullptr) {
            Discard(chunk);
            return;
        }
        filled.notify_one();
    }

    // Nothing more follows.
    void Close() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        filled.notify_one();
    }

    // A chunk the parser did not hand on.
    void Discard(ReadChunk* chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            --made;
        }
        std::free(chunk);
        roomMade.notify_one();
    }

    // The consumer's side. The next chunk in order, or null once the parser has closed the
    // queue and every chunk was taken.
    ReadChunk* Next() {
        std::unique_lock<std::mutex> lock(mutex);
        filled.wait(lock, [this] { return closed || fullCount != 0; });
        if (fullCount == 0) {
            return nullptr;
        }
        ReadChunk* chunk = full[fullFirst];
        fullFirst = (fullFirst + 1) % kChunks;
        --fullCount;
        return chunk;
    }

    // Gives a chunk back for the parser to fill again; an outsized one is freed.
    void Recycle(ReadChunk* chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (chunk->capacity <= kChunkBytes && !quit) {
                spare[spareCount++] = chunk;
                chunk = nullptr;
            } else {
                --made;
            }
        }
        std::free(chunk);
        roomMade.notify_one();
    }

    // The consumer takes no more: the parser's waits end and its later chunks are freed.
    void Quit() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        roomMade.notify_all();
    }

    bool HasQuit() {
        const std::lock_guard<std::mutex> lock(mutex);
        return quit;
    }

private:
    std::mutex mutex;
    std::condition_variable filled;
    std::condition_variable roomMade;
    // Every chunk made is in the parser's hands, the consumer's, or one of these two: made never
    // exceeds kChunks, so neither can overflow.
    std::array<ReadChunk*, kChunks> full{};
    std::size_t fullFirst = 0;
    std::size_t fullCount = 0;
    std::array<ReadChunk*, kChunks> spare{};
    std::size_t spareCount = 0;
    std::size_t made = 0;
    bool closed = false;
    bool quit = false;
};

} // namespace objmodel::detail
