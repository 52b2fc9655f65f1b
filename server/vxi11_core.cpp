// The VXI-11 core channel's procedures: links, writes, reads, the status
// byte, clear, the lock, and the calls this board has nothing to do for.

#include <algorithm>

#include "server/vxi11_door.h"
#include "server/vxi11_state.h"

namespace qv::server {

using namespace vxi11;
using rpc::Call;

namespace vxi11 {

namespace {

// A result of type T that carries only its error code.
template <typename T>
std::string ErrorOnly(std::uint32_t xid, bool_t (*routine)(XDR*, T*), long error) {
  T result{};
  // The other fields of the value-initialized result are zero, with null pointers and zero
  // lengths, so the encoder finds no data to send beside the code.
  result.error = error;
  return rpc::Success(xid, Routine(routine), &result);
}

}  // namespace

std::string ErrorReply(std::uint32_t xid, long error) {
  return ErrorOnly(xid, xdr_Device_Error, error);
}

// An error reply has to have the result type of the procedure that was called, as the client
// decodes it by that type; a Device_ReadResp, for one, has a reason and data beside the error. The
// default serves the procedures that answer with a bare Device_Error, such as device_lock and
// destroy_link.
std::string ErrorFor(const Call& call, long error) {
  switch (call.procedure) {
    case create_link: return ErrorOnly(call.xid, xdr_Create_LinkResp, error);
    case device_write: return ErrorOnly(call.xid, xdr_Device_WriteResp, error);
    case device_read: return ErrorOnly(call.xid, xdr_Device_ReadResp, error);
    case device_readstb: return ErrorOnly(call.xid, xdr_Device_ReadStbResp, error);
    case device_docmd: return ErrorOnly(call.xid, xdr_Device_DocmdResp, error);
    default: return ErrorReply(call.xid, error);
  }
}

}  // namespace vxi11

namespace {

// What the calls that reach the device have in common.
struct Common {
  long lid = 0, flags = 0;
  unsigned long lock_timeout = 0, io_timeout = 0;
};

}  // namespace

// Tries a parked call again and needs c.waiting to be set. The wait is taken out of the connection
// first, because AnswerCore may park the call anew; the old one goes along as before, so that its
// start time and link id carry over. No value means that the call still waits.
std::optional<std::string> Vxi11Door::Retry(Connection& c, DoorClock::time_point now) {
  Waiting was = std::move(*c.waiting);
  c.waiting.reset();
  std::optional<std::string> reply = AnswerCore(c, was.call, now, &was);
  if (reply || !c.waiting || now < c.waiting->until) return reply;
  const Waiting gave_up = std::move(*c.waiting);
  c.waiting.reset();
  if (gave_up.call.procedure == create_link)
    DestroyLink(gave_up.lid, "closed: the lock was not free", Queued::Cancel);
  return ErrorFor(gave_up.call, gave_up.timeout_error);
}

// Puts the call aside on the connection and returns no value, or answers with error once the time
// is up. The deadline counts from the first attempt, not from this one: with a 2000 ms timeout, a
// call that began at 0 and is tried again at 1500 still ends at 2000.
std::optional<std::string> Vxi11Door::Park(Connection& c, const Call& call, std::int32_t lid,
                                           DoorClock::time_point now, const Waiting* before,
                                           unsigned long timeout_ms, long error) {
  Waiting w{call, lid, before ? before->started : now, {}, error};
  w.until = After(w.started, timeout_ms);
  if (now >= w.until) return ErrorFor(call, error);
  c.waiting = std::move(w);
  return std::nullopt;
}

// Runs one core-channel call: a string is the reply to send, no value means that the call is
// parked in c.waiting. A parked call is run again from its arguments, so a branch has to settle
// its reasons to wait before it changes anything; a write, for one, checks lock and room before it
// drops old answers or sends.
std::optional<std::string> Vxi11Door::AnswerCore(Connection& c, Call& call,
                                                 DoorClock::time_point now, const Waiting* before) {
  const std::uint32_t xid = call.xid;
  switch (call.procedure) {
    // Procedure 0 is the customary RPC null call, with no arguments and no result.
    case 0: return rpc::Nothing(xid);
    case create_link: return CreateLink(c, call, now, before);
    case destroy_link: {
      Decoded<Device_Link> lid(xdr_Device_Link);
      if (!lid.From(call)) return rpc::GarbageArguments(xid);
      if (!FindLink(static_cast<std::int32_t>(lid.value))) return ErrorReply(xid, kInvalidLink);
      // What the link wrote before still runs, unlike with the Cancel used when a new link fails
      // to get its lock.
      DestroyLink(static_cast<std::int32_t>(lid.value), "link destroyed", Queued::Run);
      return ErrorReply(xid, kNoError);
    }
    case device_write: {
      Decoded<Device_WriteParms> p(xdr_Device_WriteParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      const auto lid = static_cast<std::int32_t>(p.value.lid);
      Link* link = FindLink(lid);
      if (!link) return ErrorFor(call, kInvalidLink);
      // Without the wait flag a lock held by another client is an error at once; with it the call
      // waits up to lock_timeout.
      if (path_.LockedByOther(link->client)) {
        if (!(p.value.flags & kWaitLock)) return ErrorFor(call, kLocked);
        return Park(c, call, lid, now, before, p.value.lock_timeout, kLocked);
      }
      // Writes faster than the board runs them wait, as the device's input
      // buffer being full makes a write wait, until its io_timeout.
      if (path_.Full(link->client)) {
        return Park(c, call, lid, now, before, p.value.io_timeout, kIoTimeout);
      }
      // Noted before the clearing below, because Supersede is told whether answers were dropped
      // here.
      const bool held = !link->responses.empty();
      if (held) {
        // A new message while answers wait unread: they are dropped, as 488.2 says.
        link->responses.clear();
        // The offset belongs to the front response and goes with it: after 10 of 30 bytes were
        // read, a leftover 10 would cut the start off the next answer.
        link->front_read = 0;
        path_.Interrupted(link->client);
      }
      // So are those of its earlier messages still on their way.
      if (p.value.flags & kEnd) path_.Supersede(link->client, held);
      path_.Send(link->client, std::string_view(p.value.data.data_val, p.value.data.data_len),
                 p.value.flags & kEnd);
      // A write that gets this far is passed on in one piece, so the size reported is the full
      // length received.
      Device_WriteResp r{kNoError, p.value.data.data_len};
      return rpc::Success(xid, Routine(xdr_Device_WriteResp), &r);
    }
    case device_read: {
      Decoded<Device_ReadParms> p(xdr_Device_ReadParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      const auto lid = static_cast<std::int32_t>(p.value.lid);
      Link* link = FindLink(lid);
      if (!link) return ErrorFor(call, kInvalidLink);
      if (path_.LockedByOther(link->client)) {
        if (!(p.value.flags & kWaitLock)) return ErrorFor(call, kLocked);
        return Park(c, call, lid, now, before, p.value.lock_timeout, kLocked);
      }
      if (link->responses.empty()) {
        path_.Collect(link->client);  // the board may have answered since the round began
        // Looked up again because the dropped hook set in CreateLink erases a link from the map,
        // which would leave the old pointer dangling.
        link = FindLink(lid);
        if (!link) return ErrorFor(call, kInvalidLink);
      }
      if (link->responses.empty())
        return Park(c, call, lid, now, before, p.value.io_timeout, kIoTimeout);
      return ReadReply(*link, xid, p.value.requestSize, p.value.flags, p.value.termChar);
    }
    case device_readstb:
    case device_trigger:
    case device_clear:
    case device_remote:
    case device_local: {
      Decoded<Device_GenericParms> p(xdr_Device_GenericParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      const auto lid = static_cast<std::int32_t>(p.value.lid);
      Link* link = FindLink(lid);
      if (!link) return ErrorFor(call, kInvalidLink);
      if (path_.LockedByOther(link->client)) {
        if (!(p.value.flags & kWaitLock)) return ErrorFor(call, kLocked);
        return Park(c, call, lid, now, before, p.value.lock_timeout, kLocked);
      }
      // The status byte as the messages it wrote before leave it: after they ran.
      if (call.procedure == device_readstb && path_.Busy(link->client))
        return Park(c, call, lid, now, before, p.value.io_timeout, kIoTimeout);
      return Generic(*link, call);
    }
    case device_lock: {
      Decoded<Device_LockParms> p(xdr_Device_LockParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      const auto lid = static_cast<std::int32_t>(p.value.lid);
      Link* link = FindLink(lid);
      if (!link) return ErrorReply(xid, kInvalidLink);
      // The lock is tried before the flags are looked at, so kWaitLock matters only when the lock
      // cannot be had at once.
      if (path_.Lock(link->client)) return ErrorReply(xid, kNoError);
      if (!(p.value.flags & kWaitLock)) return ErrorReply(xid, kLocked);
      return Park(c, call, lid, now, before, p.value.lock_timeout, kLocked);
    }
    case device_unlock: {
      Decoded<Device_Link> lid(xdr_Device_Link);
      if (!lid.From(call)) return rpc::GarbageArguments(xid);
      Link* link = FindLink(static_cast<std::int32_t>(lid.value));
      if (!link) return ErrorReply(xid, kInvalidLink);
      return ErrorReply(xid, path_.Unlock(link->client) ? kNoError : kNoLockHeld);
    }
    case device_enable_srq: {
      Decoded<Device_EnableSrqParms> p(xdr_Device_EnableSrqParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      if (!FindLink(static_cast<std::int32_t>(p.value.lid))) return ErrorReply(xid, kInvalidLink);
      // There is no interrupt channel to send service requests on.
      return ErrorReply(xid, p.value.enable ? kNotSupported : kNoError);
    }
    case device_docmd: {
      Decoded<Device_DocmdParms> p(xdr_Device_DocmdParms);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      return ErrorFor(
          call, FindLink(static_cast<std::int32_t>(p.value.lid)) ? kNotSupported : kInvalidLink);
    }
    case create_intr_chan: {
      // Decoded though the values go unused, so that malformed arguments are answered as such and
      // not as an unsupported call.
      Decoded<Device_RemoteFunc> p(xdr_Device_RemoteFunc);
      if (!p.From(call)) return rpc::GarbageArguments(xid);
      return ErrorReply(xid, kNotSupported);
    }
    case destroy_intr_chan: return ErrorReply(xid, kChannelNotEstablished);
    default: return rpc::ProcedureUnavailable(xid);
  }
}

// Opens a link and, when asked, takes the lock for it. With before set, the first attempt has made
// the link and only the lock is still wanted, so the name check and the opening are skipped;
// repeating them would leave a second link behind.
std::optional<std::string> Vxi11Door::CreateLink(Connection& c, Call& call,
                                                 DoorClock::time_point now, const Waiting* before) {
  Decoded<Create_LinkParms> p(xdr_Create_LinkParms);
  if (!p.From(call)) return rpc::GarbageArguments(call.xid);
  std::int32_t lid = before ? before->lid : 0;
  if (!before) {
    // One device, by the name instruments give their first one.
    if (!p.value.device || !SameText(p.value.device, "inst0")) {
      return ErrorFor(call, kDeviceNotAccessible);
    }
    lid = next_lid_++;
    auto link = std::make_unique<Link>();
    link->connection = &c;
    UnitPath::Hooks hooks;
    // The hooks hold the link's id and not a pointer, so an answer that comes after the link is
    // gone finds nothing and is dropped. They also hold this, so the door has to outlive them.
    hooks.deliver = [this, lid](std::string response) {
      if (Link* l = FindLink(lid)) {
        l->responses.push_back(std::move(response));
        answered_ = true;
      }
    };
    hooks.dropped = [this, lid](const std::string&) { links_.erase(lid); };
    const std::optional<std::uint64_t> client = path_.Open(c.peer + " (VXI-11)", std::move(hooks));
    // The link is not in links_ yet, so returning here frees it; only its id is used up.
    if (!client) return ErrorFor(call, kOutOfResources);
    link->client = *client;
    links_[lid] = std::move(link);
  }
  Link* link = FindLink(lid);
  if (!link) return ErrorFor(call, kOutOfResources);  // the server closed it meanwhile
  // A client that did not ask for the lock gets its link even while another holds it.
  if (p.value.lockDevice && !path_.Lock(link->client)) {
    std::optional<std::string> waits =
        Park(c, call, lid, now, before, p.value.lock_timeout, kLocked);
    // A value from Park is the time-out reply. The client has not been told the link's id and
    // could not destroy it, so it is removed here; while the call is parked the link stays in
    // links_ for the next try.
    if (waits) DestroyLink(lid, "closed: the lock was not free", Queued::Cancel);
    return waits;
  }
  Create_LinkResp r{kNoError, lid, abort_port_, static_cast<u_long>(config_.max_recv)};
  return rpc::Success(call.xid, Routine(xdr_Create_LinkResp), &r);
}

std::string Vxi11Door::Generic(Link& link, const Call& call) {
  switch (call.procedure) {
    case device_readstb: {
      // Unread answers sit in the link, so path_ has to be told whether there are any to work out
      // the status byte.
      Device_ReadStbResp r{kNoError, path_.StatusByte(link.client, !link.responses.empty())};
      return rpc::Success(call.xid, Routine(xdr_Device_ReadStbResp), &r);
    }
    case device_clear:
      // Its queued messages, what it had begun to send and what it left unread.
      path_.Clear(link.client);
      link.responses.clear();
      link.front_read = 0;
      path_.Log(link.client, "device clear");
      break;
    case device_trigger:
      path_.Log(link.client, "device_trigger: the board has no trigger; nothing done");
      break;
    case device_remote:
      path_.Log(link.client, "device_remote: the board has no front panel; nothing done");
      break;
    case device_local:
      path_.Log(link.client, "device_local: the board has no front panel; nothing done");
      break;
    default: break;
  }
  return ErrorReply(call.xid, kNoError);
}

// Sends the next piece of the front response, which has to exist; AnswerCore parks the read while
// there is none. A response longer than the request stays in front and front_read marks where the
// next read begins: 10 bytes read 4 at a time go out as 4, 4 and 2.
std::string Vxi11Door::ReadReply(Link& link, std::uint32_t xid, unsigned long size, long flags,
                                 char term) {
  const std::string& front = link.responses.front();
  const std::size_t start = link.front_read;
  std::size_t n = std::min<std::size_t>(front.size() - start, size);
  long reason = 0;
  if (flags & kTermCharSet) {
    // Only a match within the requested bytes counts, and the character itself is sent: for "1,2"
    // with a comma as term and a size of 10, n becomes 2.
    const std::size_t at = front.find(term, start);
    if (at != std::string::npos && at < start + n) {
      n = at - start + 1;
      reason |= kTermChar;
    }
  }
  // Reasons add up: a 5-byte response read with a size of 5 reports both the count and the end.
  if (n == size) reason |= kRequestCount;
  Device_ReadResp r{};
  r.error = kNoError;
  r.data.data_len = static_cast<u_int>(n);
  // The XDR struct wants a char* although encoding only reads it. It points into the front
  // response, not at a copy.
  r.data.data_val = const_cast<char*>(front.data() + start);
  const bool whole = start + n == front.size();
  if (whole) reason |= kReasonEnd;
  r.reason = reason;
  // Has to be encoded before the response is popped, since r.data points into it.
  std::string reply = rpc::Success(xid, Routine(xdr_Device_ReadResp), &r);
  if (whole) {
    link.responses.pop_front();
    link.front_read = 0;
  } else {
    link.front_read += n;
  }
  return reply;
}

}  // namespace qv::server
