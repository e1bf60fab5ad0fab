#!/usr/bin/env python3
"""An independent working of the Tarnwick batch run, written from the
model's description and the run-time's rules (not from the program): the
sources, the branches drawing from the knuth26 stream, the service nodes and
sinks, the calendar order (time, event priority higher first, posting order),
the interarrival statistics and the two report files.  It writes the expected
statistics file, tab report and notices; date lines are left as DATE.

usage: tarnwick_ref.py OUTDIR [zero]    (zero: statistics with nothing
collected are reported too)
"""
import heapq
import sys

INT_MIN, INT_MAX = -2**31, 2**31 - 1


class Stream:
    def __init__(self):
        self.state = 314159

    def draw(self):
        x = (self.state + 1) & 0xffffffff
        if x == 0:
            x = 1
        self.state = (x * 1664525) & 0xffffffff
        return self.state / 4294967296.0


class Stat:
    """One statistic record: kind 'ARR' (interarrival, sampled), 'CON'
    (continuous, time-weighted) or 'DIS' (discrete, sampled)."""

    def __init__(self, kind, name, submodel, node):
        self.kind, self.name, self.submodel, self.node = kind, name, submodel, node
        self.count, self.sum, self.sum_sq = 0, 0.0, 0.0
        self.max, self.min = -sys.float_info.max, sys.float_info.max
        self.old, self.tm_last, self.tm_start = 0.0, 0.0, 0.0

    def timed(self):
        return self.kind == 'CON'

    def interarrival(self, now):
        self.count += 1
        sample = now - self.tm_last
        self.tm_last = now
        if self.count == 1:
            self.old = sample
            return
        self.sum += sample
        self.sum_sq += sample * sample
        if not (sample <= self.max):
            self.max = sample
        if not (sample >= self.min):
            self.min = sample
        self.old = sample

    def level_update(self, now):
        # a time-weighted statistic brought up to now: its own level fed again
        dt = now - self.tm_last
        level = self.old
        self.count += 1
        if not (level <= self.max):
            self.max = level
        if not (level >= self.min):
            self.min = level
        if dt != 0.0:
            self.sum += level * dt
            self.sum_sq += level * dt * level
            self.tm_last = now


class Model:
    def __init__(self):
        self.now = 0.0
        self.seq = 0
        self.posts = 0
        self.heap = []
        self.rs = Stream()
        S = Stat
        self.stats = [
            S('ARR', 'time_between_hits_belmora', 'servers_to_belmora', 'belmora'),
            S('CON', 'hits_belmora', 'servers_to_belmora', 'belmora'),
            S('ARR', None, 'users_create_record', 'ostrelle'),
            S('CON', 'hits_ostrelle', 'users_create_record', 'ostrelle'),
            S('ARR', 'time_between_hits_kessin', 'users_create_record', 'kessin'),
            S('DIS', 'hits_kessin', 'users_create_record', 'kessin'),
            S('ARR', None, 'users_create_record', 'local_db'),
            S('CON', 'hits_local', 'users_create_record', 'local_db'),
            S('ARR', 'time_between_hits_ostrelle', 'managers_create_workorders', 'ostrelle'),
            S('CON', 'hits_ostrelle', 'managers_create_workorders', 'ostrelle'),
            S('ARR', 'time_between_hits_kessin', 'managers_create_workorders', 'kessin'),
            S('CON', 'hits_kessin', 'managers_create_workorders', 'kessin'),
            S('CON', 'hits_local', 'managers_create_workorders', 'local_db'),
        ]
        # the interarrival statistic fed when a transaction enters a node
        self.entry_stat = {
            ('servers_to_belmora', 'belmora'): self.stats[0],
            ('users_create_record', 'ostrelle'): self.stats[2],
            ('users_create_record', 'kessin'): self.stats[4],
            ('users_create_record', 'local_db'): self.stats[6],
            ('managers_create_workorders', 'ostrelle'): self.stats[8],
            ('managers_create_workorders', 'kessin'): self.stats[10],
        }

    def post(self, proc, delay, prio):
        self.posts += 1
        self.seq += 1
        heapq.heappush(self.heap, (self.now + delay, -prio, self.seq, proc))

    def enter(self, submodel, node):
        st = self.entry_stat.get((submodel, node))
        if st:
            st.interarrival(self.now)

    def branch(self, arcs):
        if len(arcs) == 1:  # a single arc is taken without a draw
            return arcs[0][1]
        u = self.rs.draw()
        t = 0.0
        for prob, target in arcs[:-1]:
            t += prob
            if t >= u:
                return target
        return arcs[-1][1]

    # A model transaction: it leaves its source node, takes its arcs, is
    # served (0.0 units of work) at local_db and ends at a sink.
    def transaction(self, submodel, source, arcs):
        target = self.branch(arcs)
        if target == 'local_db':
            self.enter(submodel, 'local_db')
            # a free server (arrivals never meet): the completion is posted
            # at delay 0 and the transaction gives up control
            self.post(self.current, 0.0, 0)
            yield
            target = self.branch([(0.6, 'ostrelle'), (None, 'kessin')])
        self.enter(submodel, target)

    def generator(self, submodel, source, interarrival, arcs):
        while True:
            self.post(self.current, interarrival, 1)  # the generator's priority is 1
            yield
            t = self.transaction(submodel, source, arcs)
            self.post(t, 0.0, 0)

    def monitor(self, submodel, source, interarrival, arcs):
        g = self.generator(submodel, source, interarrival, arcs)
        self.post(g, 0.0, 1)
        return
        yield

    def run(self, end=540.0, interval=10.0):
        notices = ['\nReset 1\n']
        users = [(0.9, 'local_db'), (0.05, 'ostrelle'), (0.03, 'kessin'), (0.014, 'local_db'),
                 (0.003, 'ostrelle'), (0.001, 'kessin'), (0.001, 'ostrelle'),
                 (0.0005, 'kessin'), (None, 'local_db')]
        managers = [(0.9, 'local_db'), (0.05, 'ostrelle'), (None, 'kessin')]
        belmora = [(None, 'belmora')]
        # at reset the root starts each source's monitor, in node order
        for sub, source, ia, arcs in (('servers_to_belmora', 'ostrelle', 60.0, belmora),
                                      ('servers_to_belmora', 'kessin', 60.0, belmora),
                                      ('users_create_record', 'user', 1.35, users),
                                      ('managers_create_workorders', 'manager', 90.0, managers)):
            self.post(self.monitor(sub, source, ia, arcs), 0.0, 1)
        root = 'root'
        while True:
            period_end = end if self.now + interval >= end else self.now + interval
            notices.append('Model execution time is %s. Stop time scheduled is %s\n'
                           % (fmt_g(self.now), fmt_g(end)))
            self.post(root, period_end - self.now, INT_MIN)
            while True:
                t, _, _, proc = heapq.heappop(self.heap)
                self.now = t
                if proc == root:
                    break
                self.current = proc
                try:
                    next(proc)
                except StopIteration:
                    pass
            if self.now >= end:
                break
        notices.append('Model execution time is %s.  Go statement completed\n' % fmt_g(self.now))
        return notices


def fmt_g(x):
    return '%g' % x


def e4(x):
    """C's %.4le"""
    s = '%.4e' % x
    return s


def values(st, now):
    n = st.count - 1 if st.kind == 'ARR' else st.count
    if st.kind == 'ARR' and st.count <= 0:
        n = 0
    duration = now - st.tm_start
    if st.timed():
        if duration != 0.0:
            mean = st.sum / duration
            var = st.sum_sq / duration - mean * mean
        else:
            mean, var = st.old, 0.0
    else:
        mean = st.sum / n if n > 0 else 0.0
        var = (st.sum_sq - mean * mean * n) / (n - 1) if n > 1 else 0.0
    if not (var > 0.0):
        var = 0.0
    return n, duration, mean, var


def cut(line):
    out = []
    while len(line) > 80:
        out.append(line[:79] + '\\')
        line = line[79:]
    out.append(line)
    return ''.join(x + '\n' for x in out)


def reports(model, zero):
    now = model.now
    sta = ['\n.KEL_SIM_STATS\n', 'Tarnwick\n', 'KEL/sim v. 3.0\n', '11\n']
    sta += [c + '\n' for c in ('ARR 1', 'CON 2', 'DIS 1', 'EDG 1', 'LIF 1', 'POP 2', 'QPO 2',
                               'QRE 1', 'QTY 2', 'RES 1', 'UTI 2')]
    tab = ['\n', 'Results Generated by Version 3.0 of KEL/quillmark\n',
           'MODEL NAME (from name of main module):  Tarnwick\n']
    comment = 'Tarnwick: servers, local database and users'
    sta += ['\n', '.REPORT\n', 'DATE\n', '1 1 1\n',
            '%s %s %s\n' % (e4(now), e4(0.0), e4(now)), '%d\n' % model.posts,
            '.COMMENT\n', comment + '\n', '.END_COMMENT\n']
    tab += ['\n', 'DATE AND TIME OF COMPLETION OF THIS BATCH:  DATE\n',
            'SIMULATION PERIOD COVERED BY THIS REPORT:  %.4f  (from %.4f to %.4f)\n'
            % (now, 0.0, now),
            'NUMBER OF EVENTS SINCE LAST RESET:  %d\n' % model.posts,
            'USER COMMENT:  ' + comment + '\n', '\n']
    cols = ('statistic', 'breakout', 'context_name', 'breakout_name', 'mean', 'variance',
            'min_value', 'max_value', 'stat_duration', 'count/last_value', 'n_histogram')
    tab.append('\t'.join(cols) + '\n')
    tab.append('\t'.join('-' * len(c) for c in cols) + '\n')
    last = None  # (submodel, node) of the record written last
    for st in model.stats:
        if st.count <= 0 and st.old == 0.0 and not zero:
            continue
        if st.timed():
            st.level_update(now)
        where = (st.submodel, st.node)
        if last is None:
            line = '.MD=Tarnwick.SM=%s.ND=%s' % where
        elif st.submodel != last[0]:
            line = '.MD.SM=%s.ND=%s' % where
        elif st.node != last[1]:
            line = '.SM.ND=%s' % st.node
        else:
            line = '.ND'
        line += '.ST=' + st.kind
        if st.name:
            line += '=' + st.name
        sta.append(cut(line))
        sta.append('.CA=ALL\n')
        n, duration, mean, var = values(st, now)
        sta.append(e4(duration) + '\n')
        if st.timed():
            sta.append('%s %s %s %s %s\n' % (e4(mean), e4(var), e4(st.min), e4(st.max),
                                             e4(st.old)))
        else:
            sta.append('%d\n' % st.count)
            if n > 0:
                sta.append('%s %s %s %s\n' % (e4(mean), e4(var), e4(st.min), e4(st.max)))
        sta.append('H 0\n')
        last = where
        kind = {'ARR': 'interarrival', 'CON': 'continuous', 'DIS': 'discrete'}[st.kind]
        context = 'Tarnwick.%s.%s' % where + ('.' + st.name if st.name else '')
        row = ['node.' + kind, 'category', context, 'ALL']
        if st.timed():
            row += [e4(mean), e4(var), e4(st.min), e4(st.max), e4(duration), e4(st.old)]
        else:
            row += [e4(mean), e4(var), e4(st.min), e4(st.max), e4(duration), '%d' % st.count]
        row.append('0')
        tab.append(''.join(f + '\t' for f in row) + '\n')
    sta.append('.END_REPORT\n')
    tab.append('END_TAB_DATA\n')
    return ''.join(sta), ''.join(tab)


def main():
    out = sys.argv[1]
    zero = len(sys.argv) > 2 and sys.argv[2] == 'zero'
    m = Model()
    notices = m.run()
    sta, tab = reports(m, zero)
    suffix = '_f18' if zero else ''
    with open('%s/tarnwick%s.sta' % (out, suffix), 'w') as f:
        f.write(sta)
    with open('%s/tarnwick%s.tab' % (out, suffix), 'w') as f:
        f.write(tab)
    with open('%s/tarnwick.notices' % out, 'w') as f:
        f.write(''.join(notices))


if __name__ == '__main__':
    main()
