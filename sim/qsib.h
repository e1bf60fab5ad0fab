// Transaction families: sibling rings, parents and children.
#pragma once

#include "records.h"

void qsib_add(t_trans *after, t_trans *tr);
int qsib_remove(t_trans *tr);
int qsib_count(t_trans *tr);
t_trans *qsib_nx_child(t_trans *parent, t_trans *previous);   // next_child
t_trans *qsib_nx_sibling(t_trans *ref, t_trans *previous);    // next_sibling
int qsib_is_sibling(t_trans *a, t_trans *b);
void st_set_parent(t_trans *tr, t_trans *parent);
void st_set_children(t_trans *parent, t_trans *child);
void st_set_siblings(t_trans *tr, t_trans *sibling);
void qsib_check_fam(t_trans *tr);
// posts a parent that waits at its join (not posted yet); 1 when posted
int qsib_wake_parent(t_trans *parent);
// the parent's children stay siblings of one another but lose their parent
// (and TR_CHILD); its count and list are emptied; 1 when it had children
int qsib_orphan(t_trans *parent);
