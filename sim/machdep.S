# x86_64 primitives of the coroutine kernel.  A transaction's stack image is
# the process stack from its saved stack position up to its stack top; it is
# copied out into the end of the transaction's buffer when it is switched out
# and copied back to the same addresses when it is resumed.
#
# tr_context: 0 rbx, 8 rbp, 16 r12, 24 r13, 32 r14, 40 r15, 48 rsp, 56 rip,
#             64 mxcsr, 68 x87 control word

        .text

# char *tr_sp(void): the caller's stack position at the call
        .globl  tr_sp
        .type   tr_sp, @function
tr_sp:
        leaq    8(%rsp), %rax
        ret
        .size   tr_sp, .-tr_sp

# copy %rcx bytes (a multiple of 8) from (%rsi) to (%rdi), 64 bytes a step;
# clobbers %rax, %rcx, %rsi, %rdi, %xmm0..%xmm3
.macro COPY_BYTES
10:     cmpq    $64, %rcx
        jb      11f
        movups  (%rsi), %xmm0
        movups  16(%rsi), %xmm1
        movups  32(%rsi), %xmm2
        movups  48(%rsi), %xmm3
        movups  %xmm0, (%rdi)
        movups  %xmm1, 16(%rdi)
        movups  %xmm2, 32(%rdi)
        movups  %xmm3, 48(%rdi)
        addq    $64, %rsi
        addq    $64, %rdi
        subq    $64, %rcx
        jmp     10b
11:     cmpq    $16, %rcx
        jb      12f
        movups  (%rsi), %xmm0
        movups  %xmm0, (%rdi)
        addq    $16, %rsi
        addq    $16, %rdi
        subq    $16, %rcx
        jmp     11b
12:     testq   %rcx, %rcx
        jz      13f
        movq    (%rsi), %rax
        movq    %rax, (%rdi)
        addq    $8, %rsi
        addq    $8, %rdi
        subq    $8, %rcx
        jmp     12b
13:
.endm

# save the callee-saved context of our caller into the context at %rdi;
# the caller's stack position goes to 48(%rdi) and into %rax
.macro SAVE_CONTEXT
        movq    %rbx, 0(%rdi)
        movq    %rbp, 8(%rdi)
        movq    %r12, 16(%rdi)
        movq    %r13, 24(%rdi)
        movq    %r14, 32(%rdi)
        movq    %r15, 40(%rdi)
        leaq    8(%rsp), %rax
        movq    %rax, 48(%rdi)
        movq    (%rsp), %r11
        movq    %r11, 56(%rdi)
        stmxcsr 64(%rdi)
        fnstcw  68(%rdi)
.endm

# copy [%rax, %rdx) so that it ends at %rsi (clobbers %rcx, %rsi, %rdi)
.macro COPY_OUT
        movq    %rdx, %rcx
        subq    %rax, %rcx
        jbe     1f
        movq    %rsi, %rdi
        subq    %rcx, %rdi
        movq    %rax, %rsi
        COPY_BYTES
1:
.endm

# int tr_setjmp(tr_context *c, char *buf_end, char *top)
        .globl  tr_setjmp
        .type   tr_setjmp, @function
tr_setjmp:
        SAVE_CONTEXT
        COPY_OUT
        xorl    %eax, %eax
        ret
        .size   tr_setjmp, .-tr_setjmp

# resume the context at %r8 whose image ends at %r9 in its buffer and at %r10
# on the process stack; the stack pointer is first moved below the region
# that is written.  %r11 is the context just saved, or 0: control words equal
# to the ones in force are not loaded again (loading them is slow).  Does not
# return.
        .type   resume_context, @function
resume_context:
        movq    48(%r8), %rdx           # image start on the process stack
        leaq    -512(%rdx), %rax
        cmpq    %rsp, %rax
        jb      2f
        movq    %rsp, %rax
2:      andq    $-16, %rax
        movq    %rax, %rsp
        movq    %r10, %rcx
        subq    %rdx, %rcx              # image length
        jbe     3f
        movq    %r9, %rsi
        subq    %rcx, %rsi
        movq    %rdx, %rdi
        COPY_BYTES
3:      testq   %r11, %r11
        jz      4f
        movl    64(%r11), %eax
        cmpl    64(%r8), %eax
        jne     4f
        movzwl  68(%r11), %eax
        cmpw    68(%r8), %ax
        je      5f
4:      ldmxcsr 64(%r8)
        fldcw   68(%r8)
5:      movq    0(%r8), %rbx
        movq    8(%r8), %rbp
        movq    16(%r8), %r12
        movq    24(%r8), %r13
        movq    32(%r8), %r14
        movq    40(%r8), %r15
        movq    48(%r8), %rsp
        movl    $1, %eax
        jmpq    *56(%r8)
        .size   resume_context, .-resume_context

# void tr_longjmp(tr_context *c, char *buf_end, char *top)
        .globl  tr_longjmp
        .type   tr_longjmp, @function
tr_longjmp:
        movq    %rdi, %r8
        movq    %rsi, %r9
        movq    %rdx, %r10
        xorl    %r11d, %r11d
        jmp     resume_context
        .size   tr_longjmp, .-tr_longjmp

# int tr_setjmp_longjmp(tr_context *out, char *end_out, char *top_out,
#                       tr_context *in, char *end_in, char *top_in)
        .globl  tr_setjmp_longjmp
        .type   tr_setjmp_longjmp, @function
tr_setjmp_longjmp:
        movq    %r9, %r10               # top_in
        movq    %r8, %r9                # end_in
        movq    %rcx, %r8               # in
        SAVE_CONTEXT
        movq    %rdi, %r11              # out
        COPY_OUT
        jmp     resume_context
        .size   tr_setjmp_longjmp, .-tr_setjmp_longjmp

        .section .note.GNU-stack,"",@progbits
