#!/usr/bin/env python3
"""The trace lines of the Tarnwick run with a global trace of the creation
and port categories, worked out from the model's road (tarnwick_ref.py) and
the trace texts: each model transaction is created at its source node,
traverses its arcs and is sunk; the sources' monitors and generators are
traced only with the source category, so they appear nowhere.  Transaction
numbers count every creation: the four monitors at reset, their four
generators as the monitors run, then the model's transactions.  Sequence
numbers are left as '#'.

usage: tarnwick_trace_ref.py > expected.txt
       tarnwick_trace_ref.py first-branch    (where the first user goes)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarnwick_ref as ref  # noqa: E402


class Traced(ref.Model):
    def __init__(self):
        super().__init__()
        self.next_id = 0
        self.lines = []

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def log(self, tid, text):
        self.lines.append('{%d,NULL,0,NULL} @ %s #%s\n' % (tid, '%g' % self.now, text))

    def monitor(self, submodel, source, interarrival, arcs):
        self.new_id()  # made by the root at reset
        return super().monitor(submodel, source, interarrival, arcs)

    def generator(self, submodel, source, interarrival, arcs):
        self.new_id()  # made by its monitor
        return super().generator(submodel, source, interarrival, arcs)

    def transaction(self, submodel, source, arcs):
        tid = self.new_id()
        self.log(tid, ' created at node %s.%s' % (submodel, source))
        return self.road(tid, submodel, source, arcs)

    def road(self, tid, submodel, source, arcs):
        target = self.branch(arcs)
        self.log(tid, ' traversed arc from %s to %s in submodel %s' % (source, target, submodel))
        if target == 'local_db':
            self.post(self.current, 0.0, 0)  # served for 0.0 units of work
            yield
            target = self.branch([(0.6, 'ostrelle'), (None, 'kessin')])
            self.log(tid, ' traversed arc from local_db to %s in submodel %s' % (target, submodel))
        self.log(tid, ' sunk at node %s.%s' % (submodel, target))


def main():
    if sys.argv[1:] == ['first-branch']:
        s = ref.Stream()
        u = s.draw()
        print('local_db' if u <= 0.9 else 'elsewhere')
        return
    m = Traced()
    m.run()
    sys.stdout.write(''.join(m.lines))


if __name__ == '__main__':
    main()
