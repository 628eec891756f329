import unittest

import order

ACTIVE = ["alpha", "beta"]


def plan(entries, done=(), entered=()):
    targets = order.expand_targets(entries, ACTIVE)
    names = [name for name, _ in entries]
    return (targets, order.order_problems(names, targets),
            order.enter_after(names, lambda s: s in entered),
            order.orthograft_after(names, targets, lambda s, t: (s, t) in done))


class ExpandTargets(unittest.TestCase):
    def test_all_and_lists(self):
        cases = [
            # (entries, expected targets)
            ([("a", "all")], {"a": ["alpha", "beta"]}),
            ([("a", "all"), ("b", "all"), ("c", "all")],
             {"a": ["alpha", "beta"], "b": ["alpha", "beta", "a"], "c": ["alpha", "beta", "a", "b"]}),
            ([("a", "beta"), ("b", ["a", "alpha"])], {"a": ["beta"], "b": ["a", "alpha"]}),
        ]
        for entries, expected in cases:
            with self.subTest(entries=entries):
                self.assertEqual(order.expand_targets(entries, ACTIVE), expected)

    def test_species_of_the_batch_entered_before_are_not_taken_twice(self):
        # A run that resumes: a and b are in config.ini already, b listed
        # after a; "all" of a must not name b, nor b itself.
        targets = order.expand_targets([("a", "all"), ("b", "all")], ["alpha", "a", "b", "beta"])
        self.assertEqual(targets, {"a": ["alpha", "beta"], "b": ["alpha", "beta", "a"]})


class OrderProblems(unittest.TestCase):
    def test_refusals(self):
        cases = [
            ([("a", "all"), ("b", ["a"])], []),
            ([("a", ["b"]), ("b", "alpha")], ["a: target b is listed after a under add; list it before a"]),
            ([("a", ["a", "beta"])], ["a: a species cannot be its own target"]),
        ]
        for entries, expected in cases:
            with self.subTest(entries=entries):
                self.assertEqual(plan(entries)[1], expected)

    def test_all_in_an_empty_collection(self):
        targets = order.expand_targets([("a", "all"), ("b", "all")], [])
        self.assertEqual(order.order_problems(["a", "b"], targets),
                         ["a: targets: all names no species (the collection has no active species)"])


class Waits(unittest.TestCase):
    def test_which_runs_wait_for_which(self):
        cases = [
            # independent targets: nothing waits
            ([("a", ["alpha"]), ("b", ["beta"])], (), {("a", "alpha"): [], ("b", "beta"): []}),
            # one target: appended in the configured order
            ([("a", ["alpha"]), ("b", ["alpha"]), ("c", ["alpha"])], (),
             {("a", "alpha"): [], ("b", "alpha"): [("a", "alpha")], ("c", "alpha"): [("b", "alpha")]}),
            # a target of the same run: once it is whole
            ([("a", "all"), ("b", "all")], (),
             {("a", "alpha"): [], ("a", "beta"): [],
              ("b", "alpha"): [("a", "alpha")], ("b", "beta"): [("a", "beta")],
              ("b", "a"): [("a", "alpha"), ("a", "beta")]}),
            # b's runs are done (a resumed run): b waits for nothing
            ([("a", "all"), ("b", "all")], {("a", "alpha"), ("a", "beta"), ("b", "alpha"), ("b", "beta"), ("b", "a")},
             {("a", "alpha"): [], ("a", "beta"): [], ("b", "alpha"): [], ("b", "beta"): [], ("b", "a"): []}),
            # a re-added (--replace a): b's block for a is to append again,
            # once a is whole; b's blocks for alpha and beta stay
            ([("a", "all"), ("b", "all")], {("b", "alpha"), ("b", "beta"), ("b", "a")},
             {("a", "alpha"): [], ("a", "beta"): [], ("b", "alpha"): [], ("b", "beta"): [],
              ("b", "a"): [("a", "alpha"), ("a", "beta")]}),
        ]
        for entries, done, expected in cases:
            with self.subTest(entries=entries, done=done):
                self.assertEqual(plan(entries, done=done)[3], expected)

    def test_entering_follows_the_list(self):
        entries = [("a", "all"), ("b", "all"), ("c", "all")]
        self.assertEqual(plan(entries)[2], {"b": "a", "c": "b"})
        self.assertEqual(plan(entries, entered={"a", "b"})[2], {"c": "b"})

    def test_the_first_addition_targeting_a_species_makes_its_matrix(self):
        targets = {"a": ["beta"], "b": ["alpha", "beta"], "c": ["alpha"]}
        self.assertEqual(order.first_targeting(["a", "b", "c"], targets, "alpha"), "b")
        self.assertEqual(order.first_targeting(["a", "b", "c"], targets, "beta"), "a")


if __name__ == "__main__":
    unittest.main()
