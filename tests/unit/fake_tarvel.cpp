// placeholder until the fake transport lands
