// The record walk: the one reading of records (kinds, back references, tag lines, the accepted
// tags, object ids, nesting, the read budget, values cut short) and the tables it keeps, with a
// handler for what each record means. The reader is one handler (it builds objects through the
// serializers); datastream-dump is another (it describes payloads), so both refuse the same bytes
// in the same words, and neither keeps a copy of the walk's tables. Internal to the data streams
// and their tools.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/system.h"
#include "datastream/error_text.h"
#include "datastream/payload_steps.h"
#include "datastream/reader_tables.h"

// Under node (its engine's stack of about 1 MiB, as a browser's) a serializer like the guide's
// overflows between 700 and 750 levels; half of that leaves room for serializers with larger
// frames.
#ifndef BP_BROWSER_NATIVE_LEVELS
#define BP_BROWSER_NATIVE_LEVELS 350
#endif

namespace bp {

struct Plan;

// Whether a record of `tag` is taken where `want` is expected: of that tag, or of a described
// type derived from it. A tag no serializer has passes when `unknownPasses` (a listing, which
// reads its type's description from the stream).
bool TagTakenAs(const String& tag, const char16_t* want, bool unknownPasses);

// Raises the read-budget error of ChargeRead.
[[noreturn]] void RaiseOverReadBudget(const ValueAt& what, int64_t bytes, int64_t used,
                                      int64_t budget);

// The stack a hand-written serializer's level may take at most, and what raising an error takes
// beyond it: a record whose payload recurses through native code (a TDataType's own ReadObject or
// WriteObject) is refused with kTooDeep when less than this is left of the thread's stack. The
// list, image and described payloads go in steps and take no stack per level.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackForNativeLevel = size_t{256} << 10;
#else
constexpr size_t kStackForNativeLevel = size_t{64} << 10;
#endif

// Records of hand-written serializers open at once, at most. In a browser the stack Emscripten
// keeps is not the one that overflows first: the JavaScript engine's own, which every wasm frame
// takes too and which a program can neither measure nor enlarge, so there the levels are counted
// as well, within a measured margin (docs/datastream.md, "How deep a graph may be").
#if defined(__EMSCRIPTEN__)
constexpr Int kMaxNativeLevels = BP_BROWSER_NATIVE_LEVELS;
#else
constexpr Int kMaxNativeLevels = INT32_MAX;
#endif

// The address below which a record of a hand-written serializer is refused on the calling thread:
// kStackForNativeLevel above the thread's stack limit (0 when the system cannot tell). Asked
// once per top-level record, so that a record nested in it costs a comparison.
inline uintptr_t NativeStackFloor() noexcept {
  const size_t left = StackLeft();
  if (left == SIZE_MAX) return 0;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here - left + kStackForNativeLevel;
}

// Whether the calling frame lies below `floor` (NativeStackFloor).
[[gnu::always_inline]] inline bool StackBelow(uintptr_t floor) noexcept {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

// A record as the walk meets it.
struct RecordHead {
  // What the reader finds under a back reference's id.
  enum class Finds : uint8_t {
    kObject,     // the object of that id, completely read
    kIdZero,     // nothing: id 0 is never an object
    kNotYet,     // nothing: no object has that id yet
    kStillOpen,  // nothing: its payload is still being read (the reference closes a cycle)
  };

  int64_t offset = -1;           // of the kind byte; -1 when the stream has no position
  Int kind = 0;                  // 0 null, 1..254 an object of that type id, 255 a back reference
  Int depth = 0;                 // 0 for a top-level record
  Int objectId = 0;              // object records: the id the record takes
  Int ref = 0;                   // back references: the id referred to
  bool tagLine = false;          // object records: the tag line is in this record
  const String* tag = nullptr;   // object records: the tag its type id stands for; back
                                 // references that find an object: that object's tag
  Finds finds = Finds::kObject;  // back references
};

// What the next record must be, for a reference field of a described type (described.h): set on
// the walk just before the record is read, and taken back by the walk at its first byte.
struct ExpectedChild {
  const char16_t* tag;  // the tag its object must have, nullptr for any data object
  bool notNull;         // Null (a null record, or a back reference that finds nothing) is refused
  const String* field;  // the field for messages: "Doc.Layer shapes"
  Int index;            // the element of a sequence, -1 for a single reference
};

// A handler the walk calls through virtual functions (datastream-dump's). The reader's handler
// has the same members without virtual calls.
class RecordHandler {
 public:
  // The walk asks the stream for the offset of every record, null records and back references
  // included, and works out what each back reference finds.
  static constexpr bool kWantsEveryOffset = true;
  // A tag no serializer of the program has may be one the stream describes (a listing).
  static constexpr bool kListsUnknownTypes = true;

  virtual ~RecordHandler() = default;
  // A tag met for the first time under `typeId`, already accepted by the stream's limits: whether
  // its payloads can be read. False raises "Unrecognized DataType: <tag>".
  virtual bool KnowsTag(Int typeId, const String& tag) = 0;
  virtual void NullRecord(const RecordHead& record) = 0;
  // Called once the id is known to lie inside the object table.
  virtual ObjectRef BackReference(const RecordHead& record) = 0;
  // Reads the payload of an object record from `stream`, which counts it as a record in progress.
  virtual ObjectRef ObjectRecord(const RecordHead& record, TDataStream& stream) = 0;

  // Payloads that go in steps (payload_steps.h): the steps for type id `typeId`, nullptr for a
  // payload read by ObjectRecord. The walk then calls Opened, runs the steps with StepSink(), and
  // calls Closed at the payload's end (what it returns is the record's object), or, when a step
  // raises, Failed for the innermost open record (which must raise) and Abandoned for each open
  // record from the innermost out.
  virtual const PayloadSteps* StepsOf(Int /*typeId*/) { return nullptr; }
  virtual PayloadSink* StepSink() { return nullptr; }
  virtual void Opened(const RecordHead& /*record*/, OpenPayload& /*open*/) {}
  virtual ObjectRef Closed(OpenPayload& /*open*/, TDataStream& /*stream*/) { return nullptr; }
  [[noreturn]] void Failed(OpenPayload&) { throw; }
  virtual void Abandoned(OpenPayload& /*open*/) noexcept {}
};

// A reading data stream over `stream` that walks records into `handler` (which must outlive it)
// instead of building objects: `ReadObject` then returns what the handler returns.
Ref<TDataStream> WalkingStream(Ref<TStream> stream, DataStreamLimits limits,
                               RecordHandler& handler);

class RecordWalk {
 public:
  explicit RecordWalk(const DataStreamLimits& limits);

  // Reads one record from `in` (the stream `ds` wraps) into `handler`.
  template <typename Handler>
  [[gnu::always_inline]] inline ObjectRef Next(TDataStream& ds, TStream& in, Handler& handler);

  // Raises the cut of a value `what` whose `got` bytes were read, inside a record's payload
  // (`inPayload`: the message names the record) or as a value of the walk itself.
  [[noreturn]] void RaiseCutShort(TStream& ds, const char16_t* what, int64_t got, bool inPayload);
  // An error a handler's payload reading raised without its place gets the record's.
  [[noreturn, gnu::cold, gnu::noinline]] void RethrowInRecord(Int objectId);
  // The tag of the record whose payload is being read, empty for none.
  const String& OpenTag() const;

  // How the described type under each type id reads, once its first record is read.
  std::array<std::shared_ptr<const Plan>, kTypeTableLength> plans{};
  // The places of the described payloads' walk through their values, for every open payload
  // (each from its OpenPayload::field on).
  std::vector<ValueFrame> frames;
  // The next record's expectation (ExpectedChild), nullptr for none.
  const ExpectedChild* expect = nullptr;
  // Where a payload in steps keeps the expectation for its next nested record, and the name of
  // a field deep in a described payload's values that it names.
  ExpectedChild pending{};
  String pendingLabel;
  // The payloads in steps that are open, innermost last.
  std::vector<OpenPayload> open;
  // Tags no serializer has pass a reference field's check (RecordHandler::kListsUnknownTypes).
  bool listsUnknownTypes = false;
  // NativeStackFloor of the thread of the current top-level record (reading or writing).
  uintptr_t stackFloor = 0;
  // Records of hand-written serializers whose payload is being read or written.
  Int nativeDepth = 0;

  // What is left of the read budget; written so that nothing overflows, whatever budget was set.
  int64_t BudgetLeft() const noexcept {
    return _limits.readBudget > charged ? _limits.readBudget - charged : 0;
  }
  bool TryCharge(int64_t bytes) noexcept {
    if (bytes > BudgetLeft()) return false;
    charged += bytes;
    return true;
  }

  // Where the last error of the program's own left a serializer (TDataStream::LastErrorPlace),
  // and that error, so that only the innermost record notes it.
  TDataStream::RecordPlace errorPlace;
  std::exception_ptr errorPlaced;

  // ---- the tables and counters ----
  const DataStreamLimits& _limits;
  Int dataId = 0;                // last object id given, writing or reading
  Int depth = 0;                 // records whose payload is being read or written
  Int deepest = 0;               // deepest depth reached reading
  Int openId = 0;                // the object whose payload is being read, 0 for none
  int64_t charged = 0;           // bytes counted against the read budget
  int64_t knownSize = -1;        // the wrapped stream's size when last asked
  std::vector<ObjectRef> datas;  // object id -> object (the reader's); doubles when full
  // Depth -> the offset of the record whose payload is being read at that depth (kept here, not
  // in the frame that every nesting level repeats).
  std::vector<int64_t> starts;
  // Object id -> its type id, with kOpen while its payload is being read.
  static constexpr uint16_t kOpen = 0x100;
  std::vector<uint16_t> idTypes;
  // The type id of object `id`.
  Int TypeIdOf(Int id) const { return idTypes[static_cast<size_t>(id)] & 0xFF; }
  std::array<String, kTypeTableLength> tags;                // type id -> tag, once read
  std::array<bool, kTypeTableLength> typeKnown{};           // the tag line was read
  std::array<int64_t, kTypeTableLength> objectsOfTypeId{};  // object records per type id
  // Per type id, the expected tag it was last found to have (ExpectedChild::tag), which spares
  // comparing the text again for every child of a run.
  std::array<const char16_t*, kTypeTableLength> matchedTag{};

 private:
  // BackReference's `start` when the handler wants no offsets: asked of the stream for a message.
  static constexpr int64_t kOffsetNotAsked = -2;
  template <typename Handler>
  ObjectRef BackReference(TDataStream& ds, TStream& in, Handler& handler, int64_t start,
                          const ExpectedChild* want);
  // What a back reference to `id` (within the object table) finds.
  RecordHead::Finds FindsOf(Int id) const {
    if (id == 0) return RecordHead::Finds::kIdZero;
    if (id > dataId) return RecordHead::Finds::kNotYet;
    if (idTypes[static_cast<size_t>(id)] & kOpen) return RecordHead::Finds::kStillOpen;
    return RecordHead::Finds::kObject;
  }
  template <typename Handler>
  [[gnu::noinline]] void ReadTypeId(TDataStream& ds, TStream& in, Int typeId, Handler& handler,
                                    const ExpectedChild* want);
  // The messages of the checks, out of Next's frame, which every nesting level repeats.
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTooDeep(int64_t start, Int levels);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTooManyObjects(TStream& ds);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseObjectOverReadBudget(Int kind, int64_t start);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseBadBackReference(Int id, int64_t start);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTagLine(int64_t start, bool cut,
                                                           const String& tag);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTagRefused(int64_t start, const String& tag,
                                                              bool unknown);
  [[gnu::noinline]] String ReadTagLine(TStream& in, int64_t start);
  // The expectation's checks: a Null where none may be, and an object of another tag.
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseNullChild(const ExpectedChild& want,
                                                             int64_t start,
                                                             RecordHead::Finds finds);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseWrongChild(const ExpectedChild& want,
                                                              int64_t start, const String& tag);
  // Whether the object of type id `kind` fits `want`, remembered per type id.
  [[gnu::noinline]] void CheckChildTag(const ExpectedChild& want, Int kind, int64_t start);
  // The new object id of an object record of type id `kind` at `start`, with its table entries.
  [[gnu::noinline]] Int BeginObject(TStream& ds, Int kind, int64_t start);
  // Reads one record up to its payload. A payload in steps is opened on `open` (true); any
  // other record is read whole into `value` (false).
  template <typename Handler>
  [[gnu::always_inline]] inline bool Head(TDataStream& ds, TStream& in, Handler& handler,
                                          ObjectRef& value);
  // Runs the payloads in steps from the one just opened until it is complete, reading the
  // records nested in them; returns its object.
  template <typename Handler>
  [[gnu::noinline]] ObjectRef RunOpen(TDataStream& ds, TStream& in, Handler& handler);
  // The end of the innermost open payload, its record no longer open.
  void CloseOpen() {
    OpenPayload& o = open.back();
    idTypes[static_cast<size_t>(o.objectId)] &= 0xFF;
    openId = o.outerId;
    --depth;
    open.pop_back();
  }
  // After a raise: the open payloads above `base` dropped, innermost first.
  template <typename Handler>
  void Unwind(size_t base, Handler& handler) noexcept {
    if (base == 0) frames.clear();  // no described payload is open any more
    while (open.size() > base) {
      handler.Abandoned(open.back());
      openId = open.back().outerId;
      --depth;
      open.pop_back();
    }
  }
};

// Counts one level of records whose payload is in progress, for the nesting limit, and keeps the
// note of the innermost such record; both come back when the payload ends or raises.
class RecordGuard {
 public:
  // `native`: a hand-written serializer's record, counted in nativeDepth too.
  RecordGuard(RecordWalk& walk, Int id, bool native = false)
      : _walk(walk), _outerId(walk.openId), _native(native) {
    ++walk.depth;
    walk.nativeDepth += native;
    walk.openId = id;
  }
  ~RecordGuard() {
    --_walk.depth;
    _walk.nativeDepth -= _native;
    _walk.openId = _outerId;
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  RecordWalk& _walk;
  Int _outerId;
  bool _native;
};

// ---- implementation ----

// A record whose payload goes in steps costs no frame of its own: the walk's loop reads its nested
// records. A hand-written serializer's record costs a frame of Head (in Next) and of its
// ReadObject, so the checks' messages are built in cold helpers of their own: the strings of a
// message never take stack in the recursion.
template <typename Handler>
ObjectRef RecordWalk::Next(TDataStream& ds, TStream& in, Handler& handler) {
  ObjectRef value;
  if (Head(ds, in, handler, value)) return RunOpen(ds, in, handler);
  return value;
}

template <typename Handler>
bool RecordWalk::Head(TDataStream& ds, TStream& in, Handler& handler, ObjectRef& value) {
  const ExpectedChild* want = expect;
  expect = nullptr;
  Int kind = 0;
  if (in.ReadByteExact(kind) != 1) {
    if (depth == 0) return false;  // a clean end between top-level records
    RaiseCutShort(ds, u"Record", 0, true);
  }
  if (kind == kRecordNull) {
    if (want && want->notNull) RaiseNullChild(*want, OffsetBack(ds, 1), RecordHead::Finds::kObject);
    if constexpr (Handler::kWantsEveryOffset) {
      RecordHead head;
      head.offset = OffsetBack(ds, 1);
      head.depth = depth;
      handler.NullRecord(head);
    }
    return false;
  }
  if (kind == kRecordBackReference) {
    value = BackReference(ds, in, handler,
                          Handler::kWantsEveryOffset ? OffsetBack(ds, 1) : kOffsetNotAsked, want);
    return false;
  }
  if (depth == 0) stackFloor = NativeStackFloor();
  // Asked of the wrapped stream itself: one call for every object record.
  const int64_t pos = in.Pos();
  const int64_t start = pos >= 1 ? pos - 1 : -1;
  if (depth >= _limits.maxDepth) RaiseTooDeep(start, _limits.maxDepth);
  if (!TryCharge(kReadCostPerObject)) RaiseObjectOverReadBudget(kind, start);
  const bool tagLine = !typeKnown[static_cast<size_t>(kind)];
  if (tagLine) ReadTypeId(ds, in, kind, handler, want);
  if (want && want->tag && matchedTag[static_cast<size_t>(kind)] != want->tag) {
    CheckChildTag(*want, kind, start);
  }
  const PayloadSteps* steps = handler.StepsOf(kind);
  // A payload read by native recursion needs the stack for one more level.
  if (!steps && (StackBelow(stackFloor) || nativeDepth >= kMaxNativeLevels)) {
    RaiseTooDeep(start, depth);
  }
  const Int n = BeginObject(ds, kind, start);
  RecordHead head;
  head.offset = start;
  head.kind = kind;
  head.depth = depth;
  head.objectId = n;
  head.tagLine = tagLine;
  head.tag = &tags[static_cast<size_t>(kind)];
  if (steps) {
    OpenPayload& o = open.emplace_back();
    o.steps = steps;
    o.objectId = n;
    o.outerId = openId;
    o.kind = kind;
    ++depth;
    openId = n;
    if (depth > deepest) deepest = depth;
    handler.Opened(head, o);
    return true;
  }
  RecordGuard record(*this, n, true);
  if (depth > deepest) deepest = depth;
  value = handler.ObjectRecord(head, ds);
  idTypes[static_cast<size_t>(n)] &= 0xFF;
  return false;
}

template <typename Handler>
ObjectRef RecordWalk::RunOpen(TDataStream& ds, TStream& in, Handler& handler) {
  const size_t base = open.size() - 1;
  try {
    bool more = open.back().steps->Begin(ds, open.back(), handler.StepSink());
    for (;;) {
      if (more) {
        ObjectRef child;
        if (Head(ds, in, handler, child)) {
          more = open.back().steps->Begin(ds, open.back(), handler.StepSink());
        } else {
          more = open.back().steps->Next(ds, open.back(), std::move(child), handler.StepSink());
        }
        continue;
      }
      ObjectRef done = handler.Closed(open.back(), ds);
      CloseOpen();
      if (open.size() == base) return done;
      more = open.back().steps->Next(ds, open.back(), std::move(done), handler.StepSink());
    }
  } catch (...) {
    try {
      handler.Failed(open.back());
    } catch (...) {
      Unwind(base, handler);
      throw;
    }
  }
}

template <typename Handler>
ObjectRef RecordWalk::BackReference(TDataStream& ds, TStream& in, Handler& handler, int64_t start,
                                    const ExpectedChild* want) {
  Int id = 0;
  const int got = in.ReadIntExact(id);
  if (got != 4) RaiseCutShort(ds, u"Back reference id", got, false);
  // The record's offset, asked of the stream only for a message when the handler did not want it.
  auto at = [&] { return start != kOffsetNotAsked ? start : OffsetBack(ds, 5); };
  if (!InObjectTable(id, datas.size())) RaiseBadBackReference(id, at());
  if (want) {
    // What the reference finds, checked as an object record of that type would be.
    const RecordHead::Finds finds = FindsOf(id);
    if (finds != RecordHead::Finds::kObject) {
      if (want->notNull) RaiseNullChild(*want, at(), finds);
    } else if (want->tag && matchedTag[static_cast<size_t>(TypeIdOf(id))] != want->tag) {
      CheckChildTag(*want, TypeIdOf(id), at());
    }
  }
  RecordHead head;
  head.offset = start;
  head.kind = kRecordBackReference;
  head.depth = depth;
  head.ref = id;
  if constexpr (Handler::kWantsEveryOffset) {
    head.finds = FindsOf(id);
    if (head.finds == RecordHead::Finds::kObject)
      head.tag = &tags[static_cast<size_t>(TypeIdOf(id))];
  }
  return handler.BackReference(head);
}

// The tag line of a type id's first use, checked in this order: its length, its end, the stream's
// accepted tags, the tag a reference field expects, a handler that knows it.
template <typename Handler>
void RecordWalk::ReadTypeId(TDataStream& ds, TStream& in, Int typeId, Handler& handler,
                            const ExpectedChild* want) {
  const int64_t start = OffsetBack(ds, 0);
  String tag = ReadTagLine(in, start);
  if (_limits.acceptTag && !_limits.acceptTag(tag)) RaiseTagRefused(start, tag, false);
  // A child of the wrong type is refused by its tag, before the tag need be known.
  if (want && want->tag && !TagTakenAs(tag, want->tag, Handler::kListsUnknownTypes))
    RaiseWrongChild(*want, start >= 1 ? start - 1 : -1, tag);
  if (!handler.KnowsTag(typeId, tag)) RaiseTagRefused(start, tag, true);
  const auto slot = static_cast<size_t>(typeId);
  tags[slot] = std::move(tag);
  typeKnown[slot] = true;
}

}  // namespace bp
