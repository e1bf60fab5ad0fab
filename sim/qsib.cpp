// TEMPORARY STUB until transaction families are built.
#include "qsib.h"
void qsib_add(t_trans *after, t_trans *tr) {
    tr->l_family.next = tr->l_family.prev = tr;
    (void)after;
}
int qsib_remove(t_trans *tr) {
    tr->l_family.next = tr->l_family.prev = tr;
    return 0;
}
