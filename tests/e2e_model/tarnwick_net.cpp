// The network model Tarnwick for test programs: its main function renamed,
// so that a test program's own main function can set the run up first, and
// its objects found by their location paths.
#include <cstring>

#define f_main tarnwick_main
#include "../../models/Tarnwick.cpp"
#undef f_main

hd *tarnwick_object(const char *path) {
    static const struct {
        const char *path;
        hd *object;
    } objects[] = {
        {"servers_to_belmora", &servers_to_belmora.m.h},
        {"servers_to_belmora.ostrelle", &servers_to_belmora.ostrelle.h},
        {"servers_to_belmora.belmora", &servers_to_belmora.belmora.n.h},
        {"servers_to_belmora.kessin", &servers_to_belmora.kessin.h},
        {"users_create_record", &users_create_record.m.h},
        {"users_create_record.user", &users_create_record.user.h},
        {"users_create_record.ostrelle", &users_create_record.ostrelle.n.h},
        {"users_create_record.kessin", &users_create_record.kessin.n.h},
        {"users_create_record.local_db", &users_create_record.local_db.n.h},
        {"managers_create_workorders", &managers_create_workorders.m.h},
        {"managers_create_workorders.manager", &managers_create_workorders.manager.h},
        {"managers_create_workorders.ostrelle", &managers_create_workorders.ostrelle.n.h},
        {"managers_create_workorders.kessin", &managers_create_workorders.kessin.n.h},
        {"managers_create_workorders.local_db", &managers_create_workorders.local_db.n.h},
    };
    for (auto &o : objects)
        if (!strcmp(o.path, path)) return o.object;
    return nullptr;
}
