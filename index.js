'use strict';

module.exports = require('./build/kelvo_indexer.node');
