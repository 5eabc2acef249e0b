// The GMP binding that the exact kernels hold and pass on, the memory functions it installs in
// GMP, the signs of GMP numbers, and a pool of GMP rationals with a free stack for the
// self-intersection search. GMP is linked, so the binding always exists.
#pragma once

#include "foundation/FastLists.h"
#include "foundation/Object.h"

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// GMP's memory functions, installed process-wide by the first binding. The limb blocks of one,
// two and three limbs, by far the most frequent requests of small rationals, come from free
// lists of their size; every other size from the general memory manager. Other libraries in
// the process use GMP too, from any thread: the free lists are per thread, the byte count is
// atomic, and every block is one of the memory manager's own, so that a block may be freed on
// another thread than the one that took it, and blocks GMP took before the functions were
// installed are given back correctly. A thread's lists go back to the memory manager when the
// thread ends.
void* GmpAllocate(size_t size);
// A block holding the first min(oldSize, newSize) bytes of the old one.
void* GmpReallocate(void* block, size_t oldSize, size_t newSize);
void GmpFree(void* block, size_t size);
// The bytes taken through GmpAllocate and GmpReallocate less those given back, by all threads.
// Blocks GMP took before the functions were installed count only when they are given back.
int64_t GmpAllocatedBytes();

// The entry points of GMP that the exact kernels call, each calling GMP directly. Stateless, so
// one object may be shared; GMP numbers themselves stay on the thread that uses them.
class TGMPLibrary : public TObject {
public:
  // The path is kept for display only: nothing is loaded from it. The first binding of the
  // process installs GmpAllocate, GmpReallocate and GmpFree in GMP; they stay for good.
  explicit TGMPLibrary(std::string path = {});

  const std::string& GetPath() const { return Path; }

  // Integers.
  void MpzInit(mpz_ptr x) const { mpz_init(x); }
  void MpzInit2(mpz_ptr x, mp_bitcnt_t bits) const { mpz_init2(x, bits); }
  void MpzClear(mpz_ptr x) const { mpz_clear(x); }
  void MpzRealloc2(mpz_ptr x, mp_bitcnt_t bits) const { mpz_realloc2(x, bits); }
  void MpzSet(mpz_ptr r, mpz_srcptr a) const { mpz_set(r, a); }
  void MpzSetUi(mpz_ptr r, unsigned long a) const { mpz_set_ui(r, a); }
  void MpzSetSi(mpz_ptr r, long a) const { mpz_set_si(r, a); }
  void MpzSetD(mpz_ptr r, double a) const { mpz_set_d(r, a); }
  void MpzSwap(mpz_ptr a, mpz_ptr b) const { mpz_swap(a, b); }
  int MpzSetStr(mpz_ptr r, const char* text, int base) const { return mpz_set_str(r, text, base); }
  void MpzInitSet(mpz_ptr r, mpz_srcptr a) const { mpz_init_set(r, a); }
  void MpzInitSetUi(mpz_ptr r, unsigned long a) const { mpz_init_set_ui(r, a); }
  void MpzInitSetSi(mpz_ptr r, long a) const { mpz_init_set_si(r, a); }
  void MpzInitSetD(mpz_ptr r, double a) const { mpz_init_set_d(r, a); }
  int MpzInitSetStr(mpz_ptr r, const char* text, int base) const {
    return mpz_init_set_str(r, text, base);
  }
  unsigned long MpzGetUi(mpz_srcptr a) const { return mpz_get_ui(a); }
  long MpzGetSi(mpz_srcptr a) const { return mpz_get_si(a); }
  double MpzGetD(mpz_srcptr a) const { return mpz_get_d(a); }

  // Integer arithmetic.
  void MpzAdd(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) const { mpz_add(r, a, b); }
  void MpzAddUi(mpz_ptr r, mpz_srcptr a, unsigned long b) const { mpz_add_ui(r, a, b); }
  void MpzSub(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) const { mpz_sub(r, a, b); }
  void MpzSubUi(mpz_ptr r, mpz_srcptr a, unsigned long b) const { mpz_sub_ui(r, a, b); }
  void MpzMul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) const { mpz_mul(r, a, b); }
  void MpzMulSi(mpz_ptr r, mpz_srcptr a, long b) const { mpz_mul_si(r, a, b); }
  void MpzMulUi(mpz_ptr r, mpz_srcptr a, unsigned long b) const { mpz_mul_ui(r, a, b); }
  void MpzAddmul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) const { mpz_addmul(r, a, b); }
  void MpzAddmulUi(mpz_ptr r, mpz_srcptr a, unsigned long b) const { mpz_addmul_ui(r, a, b); }
  void MpzSubmul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) const { mpz_submul(r, a, b); }
  void MpzSubmulUi(mpz_ptr r, mpz_srcptr a, unsigned long b) const { mpz_submul_ui(r, a, b); }
  void MpzMul2exp(mpz_ptr r, mpz_srcptr a, mp_bitcnt_t bits) const { mpz_mul_2exp(r, a, bits); }
  void MpzNeg(mpz_ptr r, mpz_srcptr a) const { mpz_neg(r, a); }
  void MpzAbs(mpz_ptr r, mpz_srcptr a) const { mpz_abs(r, a); }

  // Integer division, rounding up (Cdiv), down (Fdiv) and toward zero (Tdiv).
  void MpzCdivQ(mpz_ptr q, mpz_srcptr n, mpz_srcptr d) const { mpz_cdiv_q(q, n, d); }
  void MpzCdivR(mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const { mpz_cdiv_r(r, n, d); }
  void MpzCdivQr(mpz_ptr q, mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const {
    mpz_cdiv_qr(q, r, n, d);
  }
  unsigned long MpzCdivQUi(mpz_ptr q, mpz_srcptr n, unsigned long d) const {
    return mpz_cdiv_q_ui(q, n, d);
  }
  unsigned long MpzCdivRUi(mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_cdiv_r_ui(r, n, d);
  }
  unsigned long MpzCdivQrUi(mpz_ptr q, mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_cdiv_qr_ui(q, r, n, d);
  }
  unsigned long MpzCdivUi(mpz_srcptr n, unsigned long d) const { return mpz_cdiv_ui(n, d); }
  void MpzCdivQ2exp(mpz_ptr q, mpz_srcptr n, mp_bitcnt_t b) const { mpz_cdiv_q_2exp(q, n, b); }
  void MpzCdivR2exp(mpz_ptr r, mpz_srcptr n, mp_bitcnt_t b) const { mpz_cdiv_r_2exp(r, n, b); }
  void MpzFdivQ(mpz_ptr q, mpz_srcptr n, mpz_srcptr d) const { mpz_fdiv_q(q, n, d); }
  void MpzFdivR(mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const { mpz_fdiv_r(r, n, d); }
  void MpzFdivQr(mpz_ptr q, mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const {
    mpz_fdiv_qr(q, r, n, d);
  }
  unsigned long MpzFdivQUi(mpz_ptr q, mpz_srcptr n, unsigned long d) const {
    return mpz_fdiv_q_ui(q, n, d);
  }
  unsigned long MpzFdivRUi(mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_fdiv_r_ui(r, n, d);
  }
  unsigned long MpzFdivQrUi(mpz_ptr q, mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_fdiv_qr_ui(q, r, n, d);
  }
  unsigned long MpzFdivUi(mpz_srcptr n, unsigned long d) const { return mpz_fdiv_ui(n, d); }
  void MpzFdivQ2exp(mpz_ptr q, mpz_srcptr n, mp_bitcnt_t b) const { mpz_fdiv_q_2exp(q, n, b); }
  void MpzFdivR2exp(mpz_ptr r, mpz_srcptr n, mp_bitcnt_t b) const { mpz_fdiv_r_2exp(r, n, b); }
  void MpzTdivQ(mpz_ptr q, mpz_srcptr n, mpz_srcptr d) const { mpz_tdiv_q(q, n, d); }
  void MpzTdivR(mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const { mpz_tdiv_r(r, n, d); }
  void MpzTdivQr(mpz_ptr q, mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const {
    mpz_tdiv_qr(q, r, n, d);
  }
  unsigned long MpzTdivQUi(mpz_ptr q, mpz_srcptr n, unsigned long d) const {
    return mpz_tdiv_q_ui(q, n, d);
  }
  unsigned long MpzTdivRUi(mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_tdiv_r_ui(r, n, d);
  }
  unsigned long MpzTdivQrUi(mpz_ptr q, mpz_ptr r, mpz_srcptr n, unsigned long d) const {
    return mpz_tdiv_qr_ui(q, r, n, d);
  }
  unsigned long MpzTdivUi(mpz_srcptr n, unsigned long d) const { return mpz_tdiv_ui(n, d); }
  void MpzTdivQ2exp(mpz_ptr q, mpz_srcptr n, mp_bitcnt_t b) const { mpz_tdiv_q_2exp(q, n, b); }
  void MpzTdivR2exp(mpz_ptr r, mpz_srcptr n, mp_bitcnt_t b) const { mpz_tdiv_r_2exp(r, n, b); }
  void MpzMod(mpz_ptr r, mpz_srcptr n, mpz_srcptr d) const { mpz_mod(r, n, d); }
  void MpzDivexact(mpz_ptr q, mpz_srcptr n, mpz_srcptr d) const { mpz_divexact(q, n, d); }
  void MpzDivexactUi(mpz_ptr q, mpz_srcptr n, unsigned long d) const {
    mpz_divexact_ui(q, n, d);
  }
  int MpzDivisibleP(mpz_srcptr n, mpz_srcptr d) const { return mpz_divisible_p(n, d); }
  int MpzDivisibleUiP(mpz_srcptr n, unsigned long d) const { return mpz_divisible_ui_p(n, d); }
  int MpzDivisible2expP(mpz_srcptr n, mp_bitcnt_t b) const { return mpz_divisible_2exp_p(n, b); }
  int MpzCongruentP(mpz_srcptr n, mpz_srcptr c, mpz_srcptr d) const {
    return mpz_congruent_p(n, c, d);
  }
  int MpzCongruentUiP(mpz_srcptr n, unsigned long c, unsigned long d) const {
    return mpz_congruent_ui_p(n, c, d);
  }
  int MpzCongruent2expP(mpz_srcptr n, mpz_srcptr c, mp_bitcnt_t b) const {
    return mpz_congruent_2exp_p(n, c, b);
  }

  // Integer comparison and text.
  int MpzCmp(mpz_srcptr a, mpz_srcptr b) const { return mpz_cmp(a, b); }
  char* MpzGetStr(char* text, int base, mpz_srcptr a) const { return mpz_get_str(text, base, a); }
  size_t MpzSizeinbase(mpz_srcptr a, int base) const { return mpz_sizeinbase(a, base); }

  // Rationals.
  void MpqCanonicalize(mpq_ptr q) const { mpq_canonicalize(q); }
  void MpqInit(mpq_ptr q) const { mpq_init(q); }
  void MpqClear(mpq_ptr q) const { mpq_clear(q); }
  void MpqSet(mpq_ptr r, mpq_srcptr a) const { mpq_set(r, a); }
  void MpqSetZ(mpq_ptr r, mpz_srcptr a) const { mpq_set_z(r, a); }
  void MpqSetUi(mpq_ptr r, unsigned long n, unsigned long d) const { mpq_set_ui(r, n, d); }
  void MpqSetSi(mpq_ptr r, long n, unsigned long d) const { mpq_set_si(r, n, d); }
  int MpqSetStr(mpq_ptr r, const char* text, int base) const { return mpq_set_str(r, text, base); }
  void MpqSwap(mpq_ptr a, mpq_ptr b) const { mpq_swap(a, b); }
  double MpqGetD(mpq_srcptr a) const { return mpq_get_d(a); }
  void MpqSetD(mpq_ptr r, double a) const { mpq_set_d(r, a); }
  void MpqAdd(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) const { mpq_add(r, a, b); }
  void MpqSub(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) const { mpq_sub(r, a, b); }
  void MpqMul(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) const { mpq_mul(r, a, b); }
  void MpqMul2exp(mpq_ptr r, mpq_srcptr a, mp_bitcnt_t bits) const { mpq_mul_2exp(r, a, bits); }
  void MpqDiv(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) const { mpq_div(r, a, b); }
  void MpqDiv2exp(mpq_ptr r, mpq_srcptr a, mp_bitcnt_t bits) const { mpq_div_2exp(r, a, bits); }
  void MpqNeg(mpq_ptr r, mpq_srcptr a) const { mpq_neg(r, a); }
  void MpqAbs(mpq_ptr r, mpq_srcptr a) const { mpq_abs(r, a); }
  void MpqInv(mpq_ptr r, mpq_srcptr a) const { mpq_inv(r, a); }
  int MpqCmp(mpq_srcptr a, mpq_srcptr b) const { return mpq_cmp(a, b); }
  int MpqEqual(mpq_srcptr a, mpq_srcptr b) const { return mpq_equal(a, b); }

private:
  std::string Path;
};

// -1, 0 or 1.
int32_t MpzSign(mpz_srcptr x);
// The product of the signs of numerator and denominator, so that a rational that has not been
// canonicalised (a negative denominator) still gets its true sign.
int32_t MpqSign(mpq_srcptr q);

// GMP rationals handed out from blocks that never move and recycled through a free stack; every
// rational ever created stays initialised until the buffer is destroyed. One thread only.
class TMPQBuffer {
public:
  // blockSize rationals per block (at least 1).
  TMPQBuffer(TGMPLibrary* library, int32_t blockSize);
  ~TMPQBuffer();
  TMPQBuffer(const TMPQBuffer&) = delete;
  TMPQBuffer& operator=(const TMPQBuffer&) = delete;

  // A rational: the one released last, else a new one holding 0. With a source, the rational
  // takes the source's value over and the source is cleared: the caller must not use or clear
  // it again.
  mpq_ptr Acquire(mpq_ptr source);
  // Resets the rational to 0/1 and keeps it for the next Acquire.
  void Release(mpq_ptr q);
  // The rational with that running number (0 to total - 1), else nullptr.
  mpq_ptr GetRecord(int32_t number) const;
  int32_t GetTotal() const { return Total; }

private:
  TGMPLibrary* Library;
  const int32_t BlockSize;
  std::vector<std::unique_ptr<mpq_t[]>> Blocks;
  int32_t UsedInBlock;
  int32_t Total = 0;
  TFastStack FreeStack{128};
};
