#include "blockahead.h"

BLOCKAHEAD::BLOCKAHEAD(const ZIPREADER& reader) : Reader(reader)
{
  InitializeConditionVariable(&Changed);
  // One for each block of the window, so that the next block is not held up by the caller's.
  if ((Threads[0] = OSYS::CreateThread(Run, this)))
    Threads[1] = OSYS::CreateThread(Run, this);
}

BLOCKAHEAD::~BLOCKAHEAD()
{
  Lock.Enter();
  Stopping = true;
  WakeAllConditionVariable(&Changed);
  Lock.Leave();
  for (HANDLE thread : Threads)
    if (thread)
      OSYS::WaitThread(thread);
}

DWORD WINAPI BLOCKAHEAD::Run(void* self)
{
  static_cast<BLOCKAHEAD*>(self)->Work();
  return 0;
}

BLOCKAHEAD::BLOCK* BLOCKAHEAD::Find(size_t first)
{
  for (BLOCK& block : Window)
    if (block.First == first)
      return &block;
  return nullptr;
}

void BLOCKAHEAD::Reached(size_t index)
{
  size_t first = Reader.BlockStart(index);
  if (!Threads[0] || first == ZIPREADER::NOENTRY)
    return;
  Lock.Enter();
  if (first != CallerBlock) {
    CallerBlock = first;
    std::vector<BLOCK> window;
    for (size_t wanted : {first, Reader.NextBlock(first)}) {
      if (wanted == ZIPREADER::NOENTRY)
        continue;
      BLOCK* kept = Find(wanted);
      window.push_back(kept ? std::move(*kept) : BLOCK());
      window.back().First = wanted;
    }
    Window = std::move(window);
    WakeAllConditionVariable(&Changed);
  }
  Lock.Leave();
}

BLOCKAHEAD::HELD BLOCKAHEAD::Get(size_t index)
{
  HELD held;
  size_t first = Reader.BlockStart(index);
  if (!Threads[0] || first == ZIPREADER::NOENTRY)
    return held;
  Lock.Enter();
  BLOCK* block = Find(first);
  while (block && !block->Ready && !Stopping) {
    SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
    block = Find(first);
  }
  if (block && block->Ready && block->Data) {
    auto offset = block->Offsets.find(index);
    if (offset != block->Offsets.end()) {
      held.Data = block->Data;
      held.Bytes = block->Data->data() + offset->second;
    }
  }
  Lock.Leave();
  return held;
}

void BLOCKAHEAD::Work()
{
  ZIPDECODER decoder;
  Lock.Enter();
  for (;;) {
    BLOCK* wanted = nullptr;
    while (!Stopping && !wanted) {
      for (BLOCK& block : Window)
        if (!block.Busy && !block.Ready) {
          wanted = &block;
          break;
        }
      if (!wanted)
        SleepConditionVariableCS(&Changed, Lock.pCritSect, INFINITE);
    }
    if (Stopping)
      break;
    size_t first = wanted->First;
    wanted->Busy = true;
    Lock.Leave();
    auto data = std::make_shared<std::vector<unsigned char>>();
    std::vector<size_t> entries;
    bool whole = Reader.DecodeBlock(first, LIMIT, *data, entries, decoder);
    std::unordered_map<size_t, size_t> offsets;
    size_t offset = 0;
    for (size_t i = 0; whole && i < entries.size(); i++) {
      offsets[entries[i]] = offset;
      offset += (size_t)Reader.Entries()[entries[i]].Size;
    }
    Lock.Enter();
    // The caller may have moved on meanwhile: the block is kept only where it is still wanted.
    if (BLOCK* block = Find(first)) {
      block->Busy = false;
      block->Ready = true;
      if (whole)
        block->Data = std::move(data);
      block->Offsets = std::move(offsets);
    }
    WakeAllConditionVariable(&Changed);
  }
  Lock.Leave();
}
