// Each configuration object writes its own element, so every object of a tree is written in
// the same form whoever created it. Stations read these files byte for byte: the attribute
// order, the CR LF line ends and the order of the children are part of the format.
#include "PartsWriter.h"
#include "QuietThread.h"
#include "objmodel/DovXMLFile.h"

#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Whether a Key's type is exactly this keyword; compared as bytes of a known length.
template <std::size_t N> bool IsKind(const std::u16string& kind, const char16_t (&word)[N]) {
    return kind.size() == N - 1 && std::memcmp(kind.data(), word, (N - 1) * sizeof(char16_t)) == 0;
}

// The value of the next entry of a map walk that holds an object, or null at the end.
const CDovXMLObj* NextOfMap(const CMapWideStringToPtr& map, POSITION& position) {
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        if (value != nullptr) {
            return static_cast<const CDovXMLObj*>(value);
        }
    }
    return nullptr;
}

void WriteBoxStart(CDovXMLOutFile& file, const CDovXMLContainer& box) {
    file.WriteMarkup("<Box type=\"");
    file.WriteEscapedShared(box.SharedType());
    file.WriteMarkup("\" name=\"");
    file.WriteEscaped(box.Name());
    file.WriteMarkup("\" icon=\"");
    file.WriteSigned(box.GetIcon());
    file.WriteMarkup("\">\r\n");
}

void WriteCabStart(CDovXMLOutFile& file, const CDovXMLAggregate& cab) {
    file.WriteMarkup("<Cab name=\"");
    file.WriteEscapedShared(cab.SharedName());
    file.WriteMarkup("\">\r\n");
}

void WriteConfigStart(CDovXMLOutFile& file, const std::u16string& name, std::u16string_view handler,
                      std::int32_t version) {
    file.WriteMarkup(kByteOrderMark);
    file.WriteMarkup(kDeclaration);
    file.WriteMarkup("<Config name=\"");
    file.WriteEscaped(name);
    if (!handler.empty()) {
        file.WriteMarkup("\" handler=\"");
        file.WriteEscaped(handler);
    }
    file.WriteMarkup("\" version=\"");
    file.WriteUnsigned(static_cast<std::uint32_t>(version));
    file.WriteMarkup("\">\r\n");
}

// A part of a document that one thread writes: a whole Config, Box or Cab, or a run of the
// members of a Cab or of the child containers of a Box (from, to), with the depth of its
// object below the part the save began with.
struct Part {
    enum class Kind : std::uint8_t { Whole, Members, Containers };
    Kind kind;
    const CDovXMLObj* object;
    std::size_t from;
    std::size_t to;
    std::size_t depth;
};

// No run to pass on.
constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);

// What a writer on another thread than the caller's hands on instead of writing it: an object
// whose class is not the model's own (its WriteXML is another library's code, which runs on
// the calling thread only), and a child of a run that it passes to an idle thread. Each
// writer offers the depth of the outermost run it could pass a child of, and passes one when
// a thread is idle and no other writer offers a run nearer the top, where the larger parts
// are. Null from Split when no thread is idle any more.
class IElsewhere {
public:
    virtual void Place(const CDovXMLObj& object) = 0;
    virtual void Offer(std::size_t depth) = 0;
    virtual bool Hungry(std::size_t depth) const = 0;
    virtual void* Split(const Part& part) = 0;
    // Where the part that Split made comes in the document: here.
    virtual void Hole(void* part) = 0;

protected:
    ~IElsewhere() = default;
};

// Writes the content of a Box or Cab and of everything below it with a stack of its own, so a
// tree of any depth is written within the thread's stack. A plain container or aggregate is
// written here; any other object (an item, a document, a class of another library) writes
// itself through its WriteXML.
class CTreeWriter {
public:
    // With `elsewhere`, objects of other classes and the parts split off go there.
    explicit CTreeWriter(CDovXMLOutFile& out, IElsewhere* other = nullptr)
        : file(out), elsewhere(other) {}

    void WriteContent(const CDovXMLContainer& top) {
        frames.push_back(BoxFrame(top, false));
        Drain();
    }
    void WriteContent(const CDovXMLAggregate& top) {
        frames.push_back(CabFrame(top, false));
        Drain();
    }

    // A whole element: its start tag, its content and its end tag.
    void WriteWhole(const CDovXMLConfig& config) {
        WriteConfigStart(file, config.Name(), config.CDovXMLConfig::GetHandler(),
                         config.CDovXMLConfig::GetVersion());
        WriteContent(config);
        file.WriteMarkup("</Config>\r\n");
    }
    void WriteWhole(const CDovXMLContainer& box) {
        WriteBoxStart(file, box);
        WriteContent(box);
        file.WriteMarkup("</Box>\r\n");
    }
    void WriteWhole(const CDovXMLAggregate& cab) {
        WriteCabStart(file, cab);
        WriteContent(cab);
        file.WriteMarkup("</Cab>\r\n");
    }

    void WritePart(const Part& part) {
        base = part.depth;
        splitFrom = 0;
        WritePartContent(part);
        if (elsewhere != nullptr && offered != kNoRun) {
            offered = kNoRun;
            elsewhere->Offer(kNoRun);
        }
    }

private:
    void WritePartContent(const Part& part) {
        const CDovXMLObj& object = *part.object;
        const std::type_info* kind = &typeid(object);
        switch (part.kind) {
        case Part::Kind::Whole:
            if (kind == &typeid(CDovXMLConfig)) {
                WriteWhole(static_cast<const CDovXMLConfig&>(object));
            } else if (kind == &typeid(CDovXMLAggregate)) {
                WriteWhole(static_cast<const CDovXMLAggregate&>(object));
            } else {
                WriteWhole(static_cast<const CDovXMLContainer&>(object));
            }
            return;
        case Part::Kind::Members:
        case Part::Kind::Containers: {
            Frame frame = part.kind == Part::Kind::Members
                              ? CabFrame(static_cast<const CDovXMLAggregate&>(object), true)
                              : BoxFrame(static_cast<const CDovXMLContainer&>(object), true);
            frame.index = part.from;
            frame.end = part.to;
            frames.push_back(frame);
            Drain();
            return;
        }
        }
    }

    // A Box's content comes in three groups, child containers, items and aggregates, each
    // walked in the order stored files carry; a Cab's is its members in order. A frame of a
    // part ends with its run of children.
    struct Frame {
        const CDovXMLContainer* box;
        const CDovXMLAggregate* cab;
        std::size_t index;
        std::size_t end;
        POSITION position;
        int group;
        bool part;
    };

    static Frame BoxFrame(const CDovXMLContainer& box, bool part) {
        return Frame{&box, nullptr, 0, box.Containers().size(), nullptr, 0, part};
    }
    static Frame CabFrame(const CDovXMLAggregate& cab, bool part) {
        return Frame{nullptr, &cab, 0, cab.Members().size(), nullptr, 0, part};
    }

    void Drain() {
        if (elsewhere != nullptr) {
            Drain<true>();
        } else {
            Drain<false>();
        }
    }

    // Alone, a writer passes nothing on and makes none of the checks for it.
    template <bool Shared> void Drain() {
        while (!frames.empty()) {
            if constexpr (Shared) {
                OfferRun();
                if (!holes.empty() && holes.back().first + 1 == frames.size()) {
                    FillHoles();
                }
            }
            const CDovXMLObj* child = NextChild(frames.back());
            if (child == nullptr) {
                const bool box = frames.back().box != nullptr;
                frames.pop_back();
                splitFrom = std::min(splitFrom, frames.size());
                if (!frames.empty()) {
                    file.WriteMarkup(box ? "</Box>\r\n" : "</Cab>\r\n");
                }
                continue;
            }
            // The type information of these classes lives once, in this library, with their
            // vtables; an object whose class it is not, whatever library made it, writes itself.
            const std::type_info* kind = &typeid(*child);
            if (kind == &typeid(CDovXMLContainer)) {
                const auto& box = static_cast<const CDovXMLContainer&>(*child);
                WriteBoxStart(file, box);
                frames.push_back(BoxFrame(box, false));
            } else if (kind == &typeid(CDovXMLAggregate)) {
                const auto& cab = static_cast<const CDovXMLAggregate&>(*child);
                WriteCabStart(file, cab);
                frames.push_back(CabFrame(cab, false));
            } else if (kind == &typeid(CDovXMLItem)) {
                static_cast<const CDovXMLItem&>(*child).CDovXMLItem::WriteXML(file);
            } else if constexpr (Shared) {
                elsewhere->Place(*child);
            } else {
                child->WriteXML(file);
            }
        }
    }

    // Passes the next child of the outermost run that has any left (the innermost must keep
    // one) to an idle thread: the outer runs hold the most work, and the child next in turn is
    // the one the file needs soonest, so what the other thread writes waits for its turn only
    // briefly, within the buffers a save may hold.
    void OfferRun() {
        // A run only ever shrinks, so the frames below the first one that has children left
        // never have them again.
        while (splitFrom < frames.size()) {
            const Frame& frame = frames[splitFrom];
            const bool run = frame.cab != nullptr || frame.group == 0;
            if (run && frame.end - frame.index >= (splitFrom + 1 == frames.size() ? 2U : 1U)) {
                break;
            }
            ++splitFrom;
        }
        const std::size_t depth = splitFrom < frames.size() ? base + splitFrom : kNoRun;
        if (depth != offered) {
            offered = depth;
            elsewhere->Offer(depth);
        }
        if (depth == kNoRun || !elsewhere->Hungry(depth)) {
            return;
        }
        Frame& frame = frames[splitFrom];
        const std::size_t to = frame.index + 1;
        const Part part{frame.cab != nullptr ? Part::Kind::Members : Part::Kind::Containers,
                        frame.cab != nullptr ? static_cast<const CDovXMLObj*>(frame.cab)
                                             : frame.box,
                        frame.index, to, depth};
        holes.reserve(holes.size() + 1);
        if (void* hole = elsewhere->Split(part)) {
            holes.emplace_back(splitFrom, hole);
            frame.index = to;
        }
    }

    // Where the innermost frame goes on, after its child in progress: the parts split off it,
    // in order. Runs are split outermost first, so the holes of deeper frames come later in
    // the list and are filled, with their frames gone, before those of the frames below.
    void FillHoles() {
        const std::size_t frame = holes.back().first;
        auto first = holes.end();
        while (first != holes.begin() && std::prev(first)->first == frame) {
            --first;
        }
        for (auto hole = first; hole != holes.end(); ++hole) {
            elsewhere->Hole(hole->second);
        }
        holes.erase(first, holes.end());
    }

    const CDovXMLObj* NextChild(Frame& frame) {
        if (frame.cab != nullptr) {
            const std::vector<CDovXMLObj*>& members = frame.cab->Members();
            while (frame.index < frame.end) {
                if (const CDovXMLObj* member = members[frame.index++]) {
                    return member;
                }
            }
            return nullptr;
        }
        const CDovXMLContainer& box = *frame.box;
        if (frame.group == 0) {
            const std::vector<CDovXMLContainer*>& containers = box.Containers();
            while (frame.index < frame.end) {
                if (const CDovXMLObj* child = containers[frame.index++]) {
                    return child;
                }
            }
            if (frame.part) {
                return nullptr;
            }
            frame.group = 1;
            frame.position = box.Items().GetStartPosition();
        }
        if (frame.group == 1) {
            if (const CDovXMLObj* item = NextOfMap(box.Items(), frame.position)) {
                return item;
            }
            frame.group = 2;
            frame.position = box.Aggregates().GetStartPosition();
        }
        return NextOfMap(box.Aggregates(), frame.position);
    }

    CDovXMLOutFile& file;
    IElsewhere* elsewhere;
    std::vector<Frame> frames;
    // The parts split off the frames' runs, with the frame each comes after.
    std::vector<std::pair<std::size_t, void*>> holes;
    // The depth of the part's first frame, the first frame that may have a run to pass on,
    // and the depth last offered.
    std::size_t base = 0;
    std::size_t splitFrom = 0;
    std::size_t offered = kNoRun;
};

// ---- the save in parts ----

// Documents with fewer objects than this are written on the calling thread: threads would
// cost more than they save (some half a megabyte of output).
constexpr std::size_t kPartsFrom = 8192;
// Threads at most when the processors choose the count, the calling one included. A worker
// formats well under half as fast as the file takes the bytes, and four of them still left
// the file waiting for the part due next; beyond seven they gain nothing more, and the host
// keeps the other processors.
constexpr unsigned kMostThreads = 8;
// Threads at most that a caller may ask for.
constexpr unsigned kMostRequested = 64;
// Buffers of finished bytes waiting for their turn, per worker: enough to even out the pace
// of the workers, few enough to keep the memory of a save small. Parts larger than that
// (children of some ten megabytes each) would leave the workers ahead of the file waiting while
// the file waits for the part due next, so the allowance grows by this much whenever that
// happens, up to kMostBuffersPerWorker.
constexpr std::size_t kBuffersPerWorker = 16;
constexpr std::size_t kMostBuffersPerWorker = 64;

// Whether the tree below the object holds at least `enough` objects; stops counting there.
bool HasAtLeast(const CDovXMLObj& top, std::size_t enough) {
    std::vector<const CDovXMLObj*> open = {&top};
    std::size_t count = 0;
    while (!open.empty() && count < enough) {
        const CDovXMLObj* object = open.back();
        open.pop_back();
        ++count;
        const std::type_info* kind = &typeid(*object);
        if (kind == &typeid(CDovXMLAggregate)) {
            for (const CDovXMLObj* member :
                 static_cast<const CDovXMLAggregate*>(object)->Members()) {
                if (member != nullptr) {
                    open.push_back(member);
                }
            }
        } else if (kind == &typeid(CDovXMLContainer) || kind == &typeid(CDovXMLConfig)) {
            const auto* box = static_cast<const CDovXMLContainer*>(object);
            count += static_cast<std::size_t>(box->GetItemCount());
            for (const CDovXMLContainer* child : box->Containers()) {
                if (child != nullptr) {
                    open.push_back(child);
                }
            }
            POSITION position = box->Aggregates().GetStartPosition();
            while (const CDovXMLObj* aggregate = NextOfMap(box->Aggregates(), position)) {
                open.push_back(aggregate);
            }
        }
    }
    return count >= enough;
}

} // namespace

namespace objmodel::detail {

// Worker threads write parts of the tree into buffers of their own while the calling thread
// hands the finished buffers to the file in document order. The first worker takes the whole
// tree; a worker that goes on through a run of children while another one is idle passes the
// next child of the run to it and leaves a hole in its own output where that part comes.
// Workers stop for buffers while many wait for their turn, except the one whose part the file
// needs next; a part whose turn comes while every worker waits so is written by the calling
// thread itself.
class CPartsWriter {
public:
    CPartsWriter(CDovXMLOutFile& target, const CDovXMLObj& top, unsigned workers)
        : file(target), budget(kBuffersPerWorker * workers),
          mostBudget(kMostBuffersPerWorker * workers), workerCount(workers),
          offers(new Offered[workers]), topPart{Part::Kind::Whole, &top, 0, 0, 0} {}

    // False when no thread could be started: nothing was written then.
    bool Run() {
        // However the writing ends, the workers stop and end before the save does.
        struct Joiner {
            CPartsWriter& writer;
            ~Joiner() { writer.End(); }
        } joiner{*this};
        spare.reserve(mostBudget);
        threads.reserve(workerCount);
        // Queued first, so that the first worker begins while the others are being started.
        Job* top = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            top = &jobs.emplace_back(topPart);
            queue.push_back(top);
            queued.store(1, std::memory_order_relaxed);
        }
        for (unsigned i = 0; i < workerCount; ++i) {
            try {
                // The room is reserved: taking the thread in cannot throw.
                threads.push_back(objmodel::detail::StartQuietThread([this] { Work(); }));
            } catch (const std::system_error&) {
                break; // no more threads to be had: fewer do the work
            }
        }
        if (threads.empty()) {
            return false;
        }
        Assemble(*top);
        Finish();
        // A worker that ran out of memory fails the save even when the others did its work:
        // memory ran out, and the caller hears of it.
        file.Fail(failure);
        return true;
    }

private:
    // Finished buffers handed to the file in one call at most: as many as it gathers at once.
    static constexpr std::size_t kGathered = CDovXMLOutFile::kGatheredAtOnce;

    // After the last part: the workers are told to stop, and while they end, the bytes still
    // buffered go out and the spare buffers are freed.
    void Finish() {
        std::vector<std::unique_ptr<char[]>> unused = Stop();
        file.FlushBuffer();
        unused.clear();
        Join();
    }

    void End() {
        static_cast<void>(Stop());
        Join();
    }

    // Tells the workers to stop and hands back the spare buffers, for the caller to free.
    std::vector<std::unique_ptr<char[]>> Stop() {
        std::vector<std::unique_ptr<char[]>> unused;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            unused.swap(spare);
        }
        workReady.notify_all();
        bufferReady.notify_all();
        return unused;
    }

    void Join() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    struct Job;
    // Finished bytes of a job, an object the calling thread writes in their place, or the
    // place of a part split off.
    struct Segment {
        std::unique_ptr<char[]> bytes;
        std::size_t size;
        const CDovXMLObj* foreign;
        Job* part;
    };
    struct Job {
        explicit Job(const Part& what) : part(what) {}
        Part part;
        std::vector<Segment> segments;
        std::size_t handed = 0;
        bool taken = false;
        bool done = false;
        int error = 0;
    };
    // Thrown into a worker's writing when the save stops.
    struct Stopped {};

    // A worker's file hands its buffers to its job, and the worker's writer its splits.
    class CWorker final : public CDovXMLOutFile::IBufferSink, public IElsewhere {
    public:
        explicit CWorker(CPartsWriter& parts) : writer(parts) {}
        std::unique_ptr<char[]> Fresh() override { return writer.Buffer(job); }
        void Keep(std::unique_ptr<char[]> full, std::size_t used) override {
            writer.Add(*job, Segment{std::move(full), used, nullptr, nullptr});
        }
        void Place(const CDovXMLObj& object) override {
            out->Flush();
            writer.Add(*job, Segment{nullptr, 0, &object, nullptr});
        }
        void Offer(std::size_t depth) override {
            writer.offers[index].depth.store(depth, std::memory_order_relaxed);
        }
        bool Hungry(std::size_t depth) const override { return writer.Hungry(depth); }
        void* Split(const Part& part) override { return writer.Split(part); }
        void Hole(void* part) override {
            out->Flush();
            writer.Add(*job, Segment{nullptr, 0, nullptr, static_cast<Job*>(part)});
        }
        Job* job = nullptr;
        CDovXMLOutFile* out = nullptr;
        std::size_t index = 0;

    private:
        CPartsWriter& writer;
    };

    bool Hungry(std::size_t depth) const {
        if (idle.load(std::memory_order_relaxed) <= queued.load(std::memory_order_relaxed)) {
            return false;
        }
        for (unsigned i = 0; i < workerCount; ++i) {
            if (offers[i].depth.load(std::memory_order_relaxed) < depth) {
                return false;
            }
        }
        return true;
    }

    Job* Split(const Part& part) {
        Job* job = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stop || idle.load(std::memory_order_relaxed) <= queue.size()) {
                return nullptr;
            }
            job = &jobs.emplace_back(part);
            queue.push_back(job);
            queued.store(queue.size(), std::memory_order_relaxed);
        }
        workReady.notify_one();
        return job;
    }

    std::unique_ptr<char[]> Buffer(const Job* job) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!stop && inFlight >= budget && job != head) {
                // The file may need a part nobody took yet; once every worker waits here, the
                // calling thread writes it.
                ++waiting;
                partReady.notify_one();
                bufferReady.wait(lock, [&] { return stop || inFlight < budget || job == head; });
                --waiting;
            }
            if (stop) {
                throw Stopped{};
            }
            ++inFlight;
            if (!spare.empty()) {
                std::unique_ptr<char[]> buffer = std::move(spare.back());
                spare.pop_back();
                return buffer;
            }
        }
        try {
            return std::unique_ptr<char[]>(new char[CDovXMLOutFile::kBufferSize]);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            --inFlight;
            throw;
        }
    }

    void Add(Job& job, Segment segment) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            job.segments.push_back(std::move(segment));
        }
        partReady.notify_one();
    }

    Job* Take() {
        std::unique_lock<std::mutex> lock(mutex);
        idle.fetch_add(1, std::memory_order_relaxed);
        workReady.wait(lock, [this] { return stop || !queue.empty(); });
        idle.fetch_sub(1, std::memory_order_relaxed);
        if (stop) {
            return nullptr;
        }
        Job* job = queue.front();
        queue.pop_front();
        queued.store(queue.size(), std::memory_order_relaxed);
        job->taken = true;
        return job;
    }

    void Work() noexcept {
        try {
            CWorker worker(*this);
            worker.index = started.fetch_add(1, std::memory_order_relaxed);
            CDovXMLOutFile out(worker);
            worker.out = &out;
            CTreeWriter writer(out, &worker);
            while (Job* job = Take()) {
                worker.job = job;
                writer.WritePart(job->part);
                out.Flush();
                // An error stays with the file, so this worker is done after it.
                const int error = out.Error();
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    job->done = true;
                    job->error = error;
                }
                partReady.notify_one();
                if (error != 0) {
                    break;
                }
            }
        } catch (const Stopped&) {
            return;
        } catch (const std::bad_alloc&) {
            Abandon(ENOMEM);
            return;
        } catch (...) {
            Abandon(EIO);
            return;
        }
        Abandon(0);
    }

    // A worker that ends: one that stopped in the middle of its job (error) fails the save, as
    // that job cannot be finished.
    void Abandon(int error) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (failure == 0) {
                failure = error;
            }
            ++ended;
        }
        partReady.notify_one();
    }

    // Hands the job's segments to the file in order, and the parts in its holes in their
    // places.
    void Assemble(Job& top) {
        std::vector<Job*> open = {&top};
        CTreeWriter writer(file);
        std::unique_lock<std::mutex> lock(mutex);
        while (!open.empty() && file.Error() == 0) {
            Job& job = *open.back();
            if (head != &job) {
                head = &job;
                bufferReady.notify_all();
            }
            const auto due = [&] {
                return failure != 0 || job.done || job.handed < job.segments.size() ||
                       (!job.taken && waiting + ended == threads.size());
            };
            if (!due()) {
                if (waiting != 0 && budget < mostBudget) {
                    // Workers ahead wait for buffers while the file waits for the part due next.
                    budget += kBuffersPerWorker * workerCount;
                    bufferReady.notify_all();
                }
                partReady.wait(lock, due);
            }
            if (!job.taken) {
                // Its turn came while no worker is free to take it: written here, in place.
                job.taken = true;
                queue.erase(std::find(queue.begin(), queue.end(), &job));
                queued.store(queue.size(), std::memory_order_relaxed);
                lock.unlock();
                writer.WritePart(job.part);
                lock.lock();
                open.pop_back();
                continue;
            }
            if (job.handed < job.segments.size()) {
                Segment segment = std::move(job.segments[job.handed++]);
                if (segment.part != nullptr) {
                    open.push_back(segment.part);
                    continue;
                }
                if (segment.foreign != nullptr) {
                    lock.unlock();
                    segment.foreign->WriteXML(file);
                    lock.lock();
                    continue;
                }
                // The finished buffers that follow go with it, in one call where the file
                // can take several at once.
                Segment batch[kGathered];
                iovec pieces[kGathered];
                std::size_t count = 0;
                batch[count++] = std::move(segment);
                while (count < kGathered && job.handed < job.segments.size() &&
                       job.segments[job.handed].bytes != nullptr) {
                    batch[count++] = std::move(job.segments[job.handed++]);
                }
                lock.unlock();
                for (std::size_t i = 0; i < count; ++i) {
                    pieces[i] = iovec{batch[i].bytes.get(), batch[i].size};
                }
                file.HandOnGathered(pieces, static_cast<int>(count));
                lock.lock();
                for (std::size_t i = 0; i < count; ++i) {
                    // Kept for the next part, up to the budget; the pages stay mapped.
                    if (spare.size() < budget) {
                        spare.push_back(std::move(batch[i].bytes));
                    }
                    --inFlight;
                }
                bufferReady.notify_all();
                continue;
            }
            if (!job.done) {
                file.Fail(failure);
                return;
            }
            if (job.error != 0) {
                file.Fail(job.error);
                return;
            }
            open.pop_back();
        }
    }

    CDovXMLOutFile& file;
    std::size_t budget; // guarded by the mutex
    const std::size_t mostBudget;
    const unsigned workerCount;
    // The depth each worker offers, apart so that offering costs the others nothing.
    struct alignas(64) Offered {
        std::atomic<std::size_t> depth{kNoRun};
    };
    const std::unique_ptr<Offered[]> offers;
    std::atomic<std::size_t> started{0};
    const Part topPart;
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::condition_variable workReady;   // a job is queued, or the save stops
    std::condition_variable partReady;   // a job has a new segment or is done, or a worker ended
    std::condition_variable bufferReady; // a buffer came back, the head moved, or the save stops
    // Guarded by the mutex (the two counters are also read without it, as hints):
    std::deque<Job> jobs;
    std::deque<Job*> queue;
    std::atomic<std::size_t> idle{0};
    std::atomic<std::size_t> queued{0};
    const Job* head = nullptr; // the job the file needs next
    std::size_t inFlight = 0;  // buffers handed out and not back
    std::size_t waiting = 0;   // workers waiting for a buffer
    std::vector<std::unique_ptr<char[]>> spare;
    std::size_t ended = 0;
    bool stop = false;
    int failure = 0;
};

void WriteElement(CDovXMLOutFile& file, const CDovXMLObj& object, unsigned threads) {
    const std::type_info* kind = &typeid(object);
    const bool ours = kind == &typeid(CDovXMLConfig) || kind == &typeid(CDovXMLContainer) ||
                      kind == &typeid(CDovXMLAggregate);
    // The processors are counted once: each count reads a file of the system.
    static const unsigned processors = std::thread::hardware_concurrency();
    const unsigned count =
        threads != 0 ? std::min(threads, kMostRequested) : std::clamp(processors, 1U, kMostThreads);
    if (ours && count > 1 && HasAtLeast(object, kPartsFrom) &&
        CPartsWriter(file, object, count - 1).Run()) {
        return;
    }
    object.WriteXML(file);
}

} // namespace objmodel::detail

// Each piece of markup closes the previous attribute value and opens the next one, so a Key
// costs a handful of buffer appends.
void CDovXMLItem::WriteXML(CDovXMLOutFile& file) const {
    file.WriteMarkup("<Key name=\"");
    file.WriteEscapedShared(name);
    file.WriteMarkup("\" value=\"");
    file.WriteEscapedShared(value);
    file.WriteMarkup("\" type=\"");
    file.WriteEscapedShared(type);
    // Only these exact type keywords carry their extra fields; "Enum" or "color" carry none.
    const std::u16string& kind = type.Text();
    if (IsKind(kind, u"enum")) {
        file.WriteMarkup("\" values=\"");
        file.WriteEscaped(Values());
    } else if (IsKind(kind, u"file")) {
        file.WriteMarkup("\" filter=\"");
        file.WriteEscaped(Filter());
        // The dialog flags are stored as a signed number: 0xFFFFFFFF is written "-1".
        file.WriteMarkup("\" flags=\"");
        file.WriteSigned(static_cast<std::int32_t>(flags));
    } else if (IsKind(kind, u"int") || IsKind(kind, u"real")) {
        file.WriteMarkup("\" min=\"");
        file.WriteEscaped(Min());
        file.WriteMarkup("\" max=\"");
        file.WriteEscaped(Max());
    } else if (IsKind(kind, u"font")) {
        file.WriteMarkup("\" size=\"");
        file.WriteEscaped(FontSize());
        file.WriteMarkup("\" weight=\"");
        file.WriteEscaped(FontWeight());
        file.WriteMarkup("\" italic=\"");
        file.WriteEscaped(FontItalic());
        file.WriteMarkup("\" charset=\"");
        file.WriteEscaped(FontCharset());
    }
    file.WriteMarkup("\"/>\r\n");
}

void CDovXMLContainer::WriteChildren(CDovXMLOutFile& file) const {
    // The maps are walked directly: the cursor belongs to the caller's own walk.
    CTreeWriter(file).WriteContent(*this);
}

void CDovXMLContainer::WriteXML(CDovXMLOutFile& file) const {
    CTreeWriter(file).WriteWhole(*this);
}

void CDovXMLAggregate::WriteXML(CDovXMLOutFile& file) const {
    CTreeWriter(file).WriteWhole(*this);
}

void CDovXMLConfig::WriteXML(CDovXMLOutFile& file) const {
    CTreeWriter(file).WriteWhole(*this);
}
