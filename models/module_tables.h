// What the generated module tables need: every run-time header whose
// functions, variables and records the library's declarations name, and
// the type forms in which the tables spell the language's types for the
// compile-time checks (pointer, array, function, variadic function).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "clock.h"
#include "config.h"
#include "diz.h"
#include "exception.h"
#include "glue.h"
#include "init.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "prob.h"
#include "qsib.h"
#include "r_addr_mgmt.h"
#include "r_all_mgmt.h"
#include "r_data_mgmt.h"
#include "r_tkn_mgmt.h"
#include "records.h"
#include "report.h"
#include "stats.h"
#include "trace.h"
#include "unshared.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_pr.h"
#include "vez_ty.h"

template <class T>
using kel_p = T *;
template <class T, std::size_t N>
using kel_a = T[N];
template <class T>
using kel_u = T[];
template <class R, class... A>
using kel_f = R(A...);
template <class R, class... A>
using kel_v = R(A..., ...);
