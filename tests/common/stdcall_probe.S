/* uint32_t tgz_call_stdcall(const void* fn, const uint32_t* args, int count, int* espDelta)
 * (cdecl). Pushes `count` 32-bit arguments, calls `fn`, and reports by how many bytes the
 * stack pointer after the call differs from before the pushes: 0 when the callee removed
 * exactly its arguments, as the Windows API calling convention requires. */
    .text
    .globl _tgz_call_stdcall
_tgz_call_stdcall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %edi
    leal  (%esi,%ecx,4), %eax
1:  testl %ecx, %ecx
    jz    2f
    subl  $4, %eax
    pushl (%eax)
    decl  %ecx
    jmp   1b
2:  call  *8(%ebp)
    movl  %esp, %ecx
    subl  %edi, %ecx
    movl  %edi, %esp
    movl  20(%ebp), %ebx
    movl  %ecx, (%ebx)
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
