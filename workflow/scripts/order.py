"""The order of the additions of one run.

A run may add several species, and a species may name as targets the
species listed before it under add:. One run must leave the collection as
the same additions run one by one, in the configured order, would: the
same lines in the same places of config.ini, the species list and every
ortholog table. So the steps that write a shared file wait for the same
step of the earlier addition:

- a species is entered after the species listed before it;
- an orthograft run of S against T appends to T's ortholog table after the
  run of the nearest earlier addition against T;
- S is added against a species T of the same run once T is whole in the
  collection: every orthograft run of T is done (T's paralog table is the
  one T's addition leaves, and T's ortholog table exists).

The rest (sieving, databases, searches, scores) runs in parallel, each pair
searched once. A wait is left out where the collection shows that the step
is done already (a run that resumes, or that re-adds one species of the
batch): it would only make finished work run again.
"""

ALL = "all"


def expand_targets(entries, active):
    """The targets of every addition, by name. entries: (name, targets as
    configured: "all", one name or a list) in configured order; active: the
    collection's active species in the order of config.ini. "all" names
    every active species that this run does not add, then every species
    listed before this one."""
    adding = {name for name, _ in entries}
    earlier, targets = [], {}
    for name, configured in entries:
        if configured == ALL:
            targets[name] = [s for s in active if s not in adding] + earlier
        elif isinstance(configured, str):
            targets[name] = [configured]
        else:
            targets[name] = [str(t) for t in configured]
        earlier = earlier + [name]
    return targets


def order_problems(order, targets):
    """A species may target only species listed before it: what it needs of
    them is theirs once they are whole."""
    position = {name: index for index, name in enumerate(order)}
    problems = []
    for name in order:
        if not targets[name]:
            problems.append(f"{name}: targets: all names no species (the collection has no active species)")
        for target in targets[name]:
            if target == name:
                problems.append(f"{name}: a species cannot be its own target")
            elif position.get(target, -1) > position[name]:
                problems.append(f"{name}: target {target} is listed after {name} under add; list it before {name}")
    return problems


def enter_after(order, entered):
    """{species: the species whose entry must come first} for the species
    not entered yet. entered(s): s is in config.ini and the species list."""
    return {name: order[i - 1] for i, name in enumerate(order) if i > 0 and not entered(name)}


def orthograft_after(order, targets, done):
    """{(s, t): [(s2, t2), ...]}: the orthograft runs that must be done
    before that of s against t. done(s, t): the collection holds s's block
    for t and s's record accounts for it."""
    adding = set(order)
    last_on = {}  # target -> the latest addition so far that targets it
    waits = {}
    for s in order:
        for t in targets[s]:
            first = []
            if t in last_on and not done(s, t):
                first.append((last_on[t], t))
            if t in adding and not (done(s, t) and all(done(t, x) for x in targets[t])):
                first += [(t, x) for x in targets[t]]
            waits[(s, t)] = first
            last_on[t] = s
    return waits


def first_targeting(order, targets, t):
    """The addition of this run that, run one by one, would make t's matrix
    against itself: the first one that targets t."""
    return next((s for s in order if t in targets[s]), None)
